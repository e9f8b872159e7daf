// The weather report the weather service's adapter fills for one place, the temperature scale, and the
// icon names of the weather conditions the documents show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/homedata/calendar.h"

namespace kirova::models {

// One forecast for one place; temperatures in degrees Celsius.
struct WeatherReport {
  struct Hour {
    DateTime date;  // the start of the hour
    double temperature = 0;
    std::string condition;
    bool is_daylight = false;

    bool operator==(const Hour&) const = default;
  };
  struct Day {
    DateTime date;  // a moment of the day, normally its start
    double high = 0;
    double low = 0;
    std::string condition;
    double precipitation_chance = 0;  // 0 to 1

    bool operator==(const Day&) const = default;
  };

  DateTime date;  // when the current conditions were observed
  double temperature = 0;
  std::string condition;  // lower camel case, one of the names WeatherSymbol knows or another
  std::string condition_text;
  bool is_daylight = false;
  std::vector<Hour> hours;  // earliest first
  std::vector<Day> days;    // earliest first
  std::optional<DateTime> sunrise;
  std::optional<DateTime> sunset;
  std::string source;  // the service's attribution text

  bool operator==(const WeatherReport&) const = default;
};

enum class TemperatureScale { celsius, fahrenheit };

std::string_view raw_text(TemperatureScale scale);
std::optional<TemperatureScale> temperature_scale_from_text(std::string_view text);

struct WeatherSymbol {
  // The Meteocons icon of a condition name (exact, case-sensitive); "not-available" for any other name.
  static std::string symbol(std::string_view condition, bool is_daylight);
};

}  // namespace kirova::models
