// WMO code table 4677 as the forecast service reduces it: each documented code onto the nearest of the
// documents' condition names (slight falls of snow are flurries, violent showers heavy rain).
#include "weather/weather_codes.h"

#include <map>

namespace kirova::app {

std::optional<WeatherCode> weather_code(long long code) {
  static const std::map<long long, WeatherCode> table = {
      {0, {"clear", "Clear sky"}},
      {1, {"mostlyClear", "Mainly clear"}},
      {2, {"partlyCloudy", "Partly cloudy"}},
      {3, {"cloudy", "Overcast"}},
      {45, {"foggy", "Fog"}},
      {48, {"foggy", "Depositing rime fog"}},
      {51, {"drizzle", "Light drizzle"}},
      {53, {"drizzle", "Moderate drizzle"}},
      {55, {"drizzle", "Dense drizzle"}},
      {56, {"freezingDrizzle", "Light freezing drizzle"}},
      {57, {"freezingDrizzle", "Dense freezing drizzle"}},
      {61, {"rain", "Slight rain"}},
      {63, {"rain", "Moderate rain"}},
      {65, {"heavyRain", "Heavy rain"}},
      {66, {"freezingRain", "Light freezing rain"}},
      {67, {"freezingRain", "Heavy freezing rain"}},
      {71, {"flurries", "Slight snow fall"}},
      {73, {"snow", "Moderate snow fall"}},
      {75, {"heavySnow", "Heavy snow fall"}},
      {77, {"snow", "Snow grains"}},
      {80, {"rain", "Slight rain showers"}},
      {81, {"rain", "Moderate rain showers"}},
      {82, {"heavyRain", "Violent rain showers"}},
      {85, {"flurries", "Slight snow showers"}},
      {86, {"heavySnow", "Heavy snow showers"}},
      {95, {"thunderstorms", "Thunderstorm"}},
      {96, {"hail", "Thunderstorm with slight hail"}},
      {99, {"hail", "Thunderstorm with heavy hail"}},
  };
  const auto found = table.find(code);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace kirova::app
