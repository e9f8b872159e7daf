// The weather and sun documents of one place: its calendar for hours, days and sun times, temperatures
// in the user's scale rounded half away from zero, and the icons of the condition names.
#include <cmath>
#include <map>

#include "models/homedata/documents.h"

namespace kirova::models {
namespace {

constexpr std::size_t hourly_limit = 6;
constexpr std::size_t daily_limit = 7;

Calendar place_calendar(const DataContext& context, const std::optional<std::string>& time_zone) {
  Calendar calendar = context.calendar;
  if (time_zone) calendar.time_zone = *time_zone;
  return calendar;
}

// std::llround rounds halves away from zero, and an integer has no negative zero.
std::int64_t in_scale(double celsius, TemperatureScale scale) {
  const double value = scale == TemperatureScale::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
  return std::llround(value);
}

std::int64_t percent(double chance) {
  if (!(chance > 0)) return 0;
  return std::llround(std::min(chance, 1.0) * 100);
}

DateTime current_hour_start(const WeatherReport& report, const DataContext& context, const Calendar& place) {
  for (auto hour = report.hours.rbegin(); hour != report.hours.rend(); ++hour) {
    // Compared without a difference of the two, which a far-off hour would overflow.
    if (hour->date <= context.now && hour->date > context.now - std::chrono::hours(1)) return hour->date;
  }
  return place.start_of_hour(context.now).value_or(context.now);
}

}  // namespace

WeatherJSON HomeData::weather(const WeatherReport& report, const std::string& city, TemperatureScale scale,
                              const DataContext& context, const std::optional<std::string>& time_zone) {
  const Calendar place = place_calendar(context, time_zone);
  WeatherJSON document;

  const DateTime start = current_hour_start(report, context, place);
  for (const auto& hour : report.hours) {
    if (document.hourly.size() == hourly_limit) break;
    if (hour.date < start) continue;
    document.hourly.push_back(
        {hour.date == start ? context.words.now : format(hour.date, "j", place), place.parts(hour.date).hour,
         WeatherSymbol::symbol(hour.condition, hour.is_daylight), in_scale(hour.temperature, scale)});
  }

  const DateTime today = place.start_of_day(context.now).value_or(context.now);
  const WeatherReport::Day* today_entry = nullptr;
  for (const auto& day : report.days) {
    if (document.daily.size() == daily_limit) break;
    const bool is_today = place.same_day(day.date, today);
    if (day.date < today && !is_today) continue;
    if (is_today && !today_entry) today_entry = &day;
    document.daily.push_back({is_today ? context.words.today : short_weekday(day.date, place),
                              day_key(day.date, place), WeatherSymbol::symbol(day.condition, true),
                              in_scale(day.high, scale), in_scale(day.low, scale),
                              percent(day.precipitation_chance)});
  }

  document.city = city;
  document.temp = in_scale(report.temperature, scale);
  document.unit = "\u00b0";
  document.scale = scale;
  document.condition = report.condition_text;
  document.symbol = WeatherSymbol::symbol(report.condition, report.is_daylight);
  if (today_entry) {
    document.high = in_scale(today_entry->high, scale);
    document.low = in_scale(today_entry->low, scale);
    document.precip_chance = percent(today_entry->precipitation_chance);
  } else {
    document.high = document.low = document.temp;
  }
  // The report's time is the computer's own clock reading, not the place's.
  document.updated = clock(report.date, context.calendar);
  document.source = report.source;
  return document;
}

SunJSON HomeData::sun(const WeatherReport& report, const DataContext& context,
                      const std::optional<std::string>& time_zone) {
  const Calendar place = place_calendar(context, time_zone);
  SunJSON document;
  document.is_day = report.sunrise && report.sunset
                        ? *report.sunrise <= context.now && context.now < *report.sunset
                        : report.is_daylight;
  if (report.sunrise) document.sunrise = clock(*report.sunrise, place);
  if (report.sunset) document.sunset = clock(*report.sunset, place);
  return document;
}

std::string WeatherSymbol::symbol(std::string_view condition, bool is_daylight) {
  enum Icon { day_night, single };
  struct Entry {
    const char* icon;
    Icon kind;
  };
  // The 34 condition names; "-day" and "-night" icons come in pairs.
  static const std::map<std::string_view, Entry> table = {
      {"clear", {"clear", day_night}},
      {"mostlyClear", {"clear", day_night}},
      {"hot", {"clear", day_night}},
      {"frigid", {"clear", day_night}},
      {"partlyCloudy", {"partly-cloudy", day_night}},
      {"mostlyCloudy", {"overcast", day_night}},
      {"cloudy", {"cloudy", single}},
      {"foggy", {"fog", single}},
      {"haze", {"haze", single}},
      {"smoky", {"haze", single}},
      {"blowingDust", {"haze", single}},
      {"drizzle", {"drizzle", single}},
      {"freezingDrizzle", {"drizzle", single}},
      {"rain", {"rain", single}},
      {"heavyRain", {"rain", single}},
      {"sunShowers", {"rain", single}},
      {"freezingRain", {"rain", single}},
      {"sleet", {"sleet", single}},
      {"wintryMix", {"sleet", single}},
      {"snow", {"snow", single}},
      {"heavySnow", {"snow", single}},
      {"flurries", {"snow", single}},
      {"sunFlurries", {"snow", single}},
      {"blowingSnow", {"snow", single}},
      {"blizzard", {"snow", single}},
      {"hail", {"hail", single}},
      {"thunderstorms", {"thunderstorms", single}},
      {"isolatedThunderstorms", {"thunderstorms", single}},
      {"scatteredThunderstorms", {"thunderstorms", single}},
      {"strongStorms", {"thunderstorms", single}},
      {"tropicalStorm", {"thunderstorms", single}},
      {"hurricane", {"thunderstorms", single}},
      {"windy", {"wind", single}},
      {"breezy", {"wind", single}},
  };
  const auto found = table.find(condition);
  if (found == table.end()) return "not-available";
  const std::string icon = found->second.icon;
  if (found->second.kind == single) return icon;
  return icon + (is_daylight ? "-day" : "-night");
}

std::string_view raw_text(TemperatureScale scale) {
  return scale == TemperatureScale::fahrenheit ? "fahrenheit" : "celsius";
}

std::optional<TemperatureScale> temperature_scale_from_text(std::string_view text) {
  if (text == "celsius") return TemperatureScale::celsius;
  if (text == "fahrenheit") return TemperatureScale::fahrenheit;
  return std::nullopt;
}

}  // namespace kirova::models
