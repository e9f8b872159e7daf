// The weather and sun documents: the current hour and its neighbours, today's entry or its fallback,
// the scale's rounding, a place in another zone, sun times at their edges and the 34 condition names.
#include <gtest/gtest.h>

#include "models/homedata/documents.h"
#include "models/homedata/testing/wall_clock.h"

namespace kirova::models {
namespace {

using std::chrono::hours;
using testing::at;

const Calendar helsinki{"Europe/Helsinki", "en_GB", "gregorian"};

WeatherReport report_from(DateTime first_hour, int hour_count, DateTime first_day, int day_count) {
  WeatherReport report;
  report.date = first_hour;
  report.temperature = 21.5;
  report.condition = "mostlyCloudy";
  report.condition_text = "Mostly Cloudy";
  report.is_daylight = true;
  report.source = "Weather data by Open-Meteo.com";
  for (int i = 0; i < hour_count; ++i)
    report.hours.push_back({first_hour + hours(i), 10.0 + i, "rain", i % 2 == 0});
  for (int i = 0; i < day_count; ++i) {
    report.days.push_back({helsinki.add_days(first_day, i).value(), 25.4 - i, 12.5, "clear", 0.5});
  }
  return report;
}

TEST(WeatherDocument, GoldenWithTheCurrentHourAndTodaysEntry) {
  const auto& c = helsinki;
  const DataContext context{at(c, 2026, 10, 14, 14, 20), c, DayWords{}};
  auto report = report_from(at(c, 2026, 10, 14, 13), 9, at(c, 2026, 10, 13), 10);
  const auto document =
      HomeData::weather(report, "Helsinki", TemperatureScale::celsius, context, std::nullopt);
  EXPECT_EQ(
      HomeData::encode(document),
      R"({"city":"Helsinki","condition":"Mostly Cloudy","daily":[)"
      R"({"date":"2026-10-14","day":"Today","high":24,"low":13,"precip_chance":50,"symbol":"clear-day"},)"
      R"({"date":"2026-10-15","day":"Thu","high":23,"low":13,"precip_chance":50,"symbol":"clear-day"},)"
      R"({"date":"2026-10-16","day":"Fri","high":22,"low":13,"precip_chance":50,"symbol":"clear-day"},)"
      R"({"date":"2026-10-17","day":"Sat","high":21,"low":13,"precip_chance":50,"symbol":"clear-day"},)"
      R"({"date":"2026-10-18","day":"Sun","high":20,"low":13,"precip_chance":50,"symbol":"clear-day"},)"
      R"({"date":"2026-10-19","day":"Mon","high":19,"low":13,"precip_chance":50,"symbol":"clear-day"},)"
      R"({"date":"2026-10-20","day":"Tue","high":18,"low":13,"precip_chance":50,"symbol":"clear-day"}],)"
      R"("high":24,"hourly":[)"
      R"({"hour":14,"symbol":"rain","temp":11,"time":"Now"},{"hour":15,"symbol":"rain","temp":12,"time":"15"},)"
      R"({"hour":16,"symbol":"rain","temp":13,"time":"16"},{"hour":17,"symbol":"rain","temp":14,"time":"17"},)"
      R"({"hour":18,"symbol":"rain","temp":15,"time":"18"},{"hour":19,"symbol":"rain","temp":16,"time":"19"}],)"
      R"("low":13,"precip_chance":50,"scale":"celsius","source":"Weather data by Open-Meteo.com",)"
      R"("symbol":"overcast-day","temp":22,"unit":"°","updated":"13:00"})");
}

TEST(WeatherDocument, HourLabelsFollowTheDesktopsClockInAPlaceOfAnotherZone) {
  Calendar c = Calendar::current_in(Locale{"en_US", HourCycle::zero_to_twenty_three});
  c.time_zone = "America/New_York";
  const DataContext context{at(helsinki, 2026, 10, 14, 14, 20), c, DayWords{}};
  const auto report = report_from(at(helsinki, 2026, 10, 14, 14), 4, at(helsinki, 2026, 10, 14), 1);
  const auto document = HomeData::weather(report, "Helsinki", TemperatureScale::celsius, context,
                                          std::string("Europe/Helsinki"));
  ASSERT_EQ(document.hourly.size(), 4u);
  EXPECT_EQ(document.hourly[1].time, "15");
  EXPECT_EQ(document.hourly[3].time, "17");
}

TEST(WeatherDocument, HoursAllInTheFutureOrAllPast) {
  const auto& c = helsinki;
  const DataContext context{at(c, 2026, 10, 14, 14, 20), c, DayWords{}};
  const auto future = HomeData::weather(report_from(at(c, 2026, 10, 14, 15), 8, at(c, 2026, 10, 14), 1), "x",
                                        TemperatureScale::celsius, context, std::nullopt);
  ASSERT_EQ(future.hourly.size(), 6u);
  EXPECT_EQ(future.hourly[0].hour, 15);
  EXPECT_EQ(future.hourly[0].time, "15");
  const auto past = HomeData::weather(report_from(at(c, 2026, 10, 14, 10), 3, at(c, 2026, 10, 14), 1), "x",
                                      TemperatureScale::celsius, context, std::nullopt);
  EXPECT_TRUE(past.hourly.empty());
  // An entry exactly at now is the current one.
  const DataContext on_the_hour{at(c, 2026, 10, 14, 15), c, DayWords{}};
  const auto exact = HomeData::weather(report_from(at(c, 2026, 10, 14, 15), 2, at(c, 2026, 10, 14), 1), "x",
                                       TemperatureScale::celsius, on_the_hour, std::nullopt);
  EXPECT_EQ(exact.hourly.at(0).time, "Now");
}

TEST(WeatherDocument, WithoutTodaysEntryHighAndLowAreTheCurrentTemperature) {
  const auto& c = helsinki;
  const DataContext context{at(c, 2026, 10, 14, 14, 20), c, DayWords{}};
  const auto document = HomeData::weather(report_from(at(c, 2026, 10, 14, 14), 1, at(c, 2026, 10, 15), 2),
                                          "x", TemperatureScale::celsius, context, std::nullopt);
  EXPECT_EQ(document.high, 22);
  EXPECT_EQ(document.low, 22);
  EXPECT_EQ(document.precip_chance, 0);
  EXPECT_EQ(document.daily.at(0).day, "Thu");
}

TEST(WeatherDocument, ScaleRoundingAndChances) {
  const auto& c = helsinki;
  const DataContext context{at(c, 2026, 10, 14, 14, 20), c, DayWords{}};
  struct Case {
    double celsius;
    TemperatureScale scale;
    std::int64_t temp;
  };
  const Case temps[] = {{21.5, TemperatureScale::celsius, 22}, {21.5, TemperatureScale::fahrenheit, 71},
                        {-0.3, TemperatureScale::celsius, 0},  {-2.5, TemperatureScale::celsius, -3},
                        {2.5, TemperatureScale::celsius, 3},   {-40, TemperatureScale::fahrenheit, -40}};
  for (const auto& test : temps) {
    auto report = report_from(at(c, 2026, 10, 14, 14), 1, at(c, 2026, 10, 14), 0);
    report.temperature = test.celsius;
    const auto document = HomeData::weather(report, "x", test.scale, context, std::nullopt);
    EXPECT_EQ(document.temp, test.temp) << test.celsius;
    EXPECT_EQ(document.unit, "°");
  }
  const std::pair<double, std::int64_t> chances[] = {
      {0.004, 0}, {0.005, 1}, {0.5, 50}, {1.2, 100}, {-0.1, 0}};
  for (const auto& [chance, percent] : chances) {
    auto report = report_from(at(c, 2026, 10, 14, 14), 1, at(c, 2026, 10, 14), 1);
    report.days[0].precipitation_chance = chance;
    EXPECT_EQ(HomeData::weather(report, "x", TemperatureScale::celsius, context, std::nullopt).precip_chance,
              percent)
        << chance;
  }
}

TEST(WeatherDocument, APlaceInAnotherZoneKeepsUpdatedInTheComputersTime) {
  const auto& c = helsinki;  // the computer's calendar
  const DataContext context{at(c, 2026, 10, 14, 14, 20), c, DayWords{}};
  auto report = report_from(at(c, 2026, 10, 14, 14), 2, at(c, 2026, 10, 14), 1);
  report.sunrise = at(c, 2026, 10, 14, 8, 5);
  const auto document = HomeData::weather(report, "Tokyo", TemperatureScale::celsius, context, "Asia/Tokyo");
  EXPECT_EQ(document.hourly.at(0).hour, 20);  // 14:00 in Helsinki is 20:00 in Tokyo
  EXPECT_EQ(document.hourly.at(1).time, "21");
  EXPECT_EQ(document.updated, "14:00");
  EXPECT_EQ(HomeData::sun(report, context, "Asia/Tokyo").sunrise, "14:05");
  EXPECT_EQ(HomeData::sun(report, context, std::nullopt).sunrise, "08:05");
}

TEST(SunDocument, DayIsFromSunriseUntilBeforeSunset) {
  const auto& c = helsinki;
  WeatherReport report;
  report.is_daylight = false;
  report.sunrise = at(c, 2026, 10, 14, 7, 12);
  report.sunset = at(c, 2026, 10, 14, 16, 30);
  const auto at_time = [&](int h, int m) { return DataContext{at(c, 2026, 10, 14, h, m), c, DayWords{}}; };
  EXPECT_EQ(HomeData::encode(HomeData::sun(report, at_time(7, 12), std::nullopt)),
            R"({"is_day":true,"sunrise":"07:12","sunset":"16:30"})");
  EXPECT_FALSE(HomeData::sun(report, at_time(16, 30), std::nullopt).is_day);
  report.sunset.reset();
  const auto polar = HomeData::sun(report, at_time(12, 0), std::nullopt);
  EXPECT_FALSE(polar.is_day) << "with a sun time missing the report's daylight decides";
  EXPECT_EQ(polar.sunrise, "07:12");
  EXPECT_EQ(polar.sunset, "");
}

TEST(WeatherSymbol, TheConditionNames) {
  const std::vector<std::tuple<const char*, const char*, const char*>> names = {
      {"clear", "clear-day", "clear-night"},
      {"mostlyClear", "clear-day", "clear-night"},
      {"hot", "clear-day", "clear-night"},
      {"frigid", "clear-day", "clear-night"},
      {"partlyCloudy", "partly-cloudy-day", "partly-cloudy-night"},
      {"mostlyCloudy", "overcast-day", "overcast-night"},
      {"cloudy", "cloudy", "cloudy"},
      {"foggy", "fog", "fog"},
      {"haze", "haze", "haze"},
      {"smoky", "haze", "haze"},
      {"blowingDust", "haze", "haze"},
      {"drizzle", "drizzle", "drizzle"},
      {"freezingDrizzle", "drizzle", "drizzle"},
      {"rain", "rain", "rain"},
      {"heavyRain", "rain", "rain"},
      {"sunShowers", "rain", "rain"},
      {"freezingRain", "rain", "rain"},
      {"sleet", "sleet", "sleet"},
      {"wintryMix", "sleet", "sleet"},
      {"snow", "snow", "snow"},
      {"heavySnow", "snow", "snow"},
      {"flurries", "snow", "snow"},
      {"sunFlurries", "snow", "snow"},
      {"blowingSnow", "snow", "snow"},
      {"blizzard", "snow", "snow"},
      {"hail", "hail", "hail"},
      {"thunderstorms", "thunderstorms", "thunderstorms"},
      {"isolatedThunderstorms", "thunderstorms", "thunderstorms"},
      {"scatteredThunderstorms", "thunderstorms", "thunderstorms"},
      {"strongStorms", "thunderstorms", "thunderstorms"},
      {"tropicalStorm", "thunderstorms", "thunderstorms"},
      {"hurricane", "thunderstorms", "thunderstorms"},
      {"windy", "wind", "wind"},
      {"breezy", "wind", "wind"},
      {"Cloudy", "not-available", "not-available"},
      {"", "not-available", "not-available"},
      {"tornado", "not-available", "not-available"},
  };
  for (const auto& [condition, day, night] : names) {
    EXPECT_EQ(WeatherSymbol::symbol(condition, true), day) << condition;
    EXPECT_EQ(WeatherSymbol::symbol(condition, false), night) << condition;
  }
}

}  // namespace
}  // namespace kirova::models
