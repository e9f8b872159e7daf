// Care values for one frame: the shift path by UTC minute and night by sun times, is_day or the clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "care/care.h"
#include "clock/tests/zone.h"

namespace kirova::care {

void PrintTo(const CareFrame& frame, std::ostream* out) {
  *out << "(" << frame.shift_x << ", " << frame.shift_y << ", " << int(frame.brightness) << ")";
}

namespace {

using nlohmann::json;

// 2025-10-15 00:00:00 UTC: a whole number of days, so of 24-minute cycles.
constexpr std::time_t MIDNIGHT_UTC = 1760486400;

std::time_t at(int hour, int minute, int second = 0) {
  return MIDNIGHT_UTC + hour * 3600 + minute * 60 + second;
}

// The cases set the local zone; it is put back after each.
class FrameCare : public ::testing::Test {
 protected:
  void use_zone(const char* zone) { zone_.use(zone); }

 private:
  clock::testing::ScopedZone zone_;
};

TEST_F(FrameCare, ShiftFollowsThePathEveryThreeUtcMinutes) {
  use_zone("JST-9");  // the shift ignores the local zone
  struct Case {
    std::time_t moment;
    std::int32_t x;
    std::int32_t y;
  };
  const Case cases[] = {
      {at(0, 0), 0, 0},    {at(0, 2, 59), 0, 0},
      {at(0, 3), 1, -1},   {at(0, 5, 59), 1, -1},
      {at(0, 6), 2, 0},    {at(0, 9), 1, 1},
      {at(0, 12), 0, 2},   {at(0, 15), -1, 1},
      {at(0, 18), -2, 0},  {at(0, 21), -1, -1},
      {at(0, 23), -1, -1}, {at(0, 24), 0, 0},
      {at(17, 27), -1, 1}, {0, 0, 0},
      {-1000, 0, 0},
  };
  const CareConfig config{.dim_at_night = false};
  for (const Case& c : cases) {
    EXPECT_EQ(frame_care_at(config, {}, c.moment), (CareFrame{c.x, c.y, 100})) << c.moment;
  }
  CareConfig no_shift = config;
  no_shift.pixel_shift = false;
  EXPECT_EQ(frame_care_at(no_shift, {}, at(0, 3)), CareFrame{});
}

TEST_F(FrameCare, PathMovesOnePixelDiagonallyAndStaysWithinTwo) {
  for (std::uint64_t step = 0; step < 8; ++step) {
    const CareFrame here = shift_step(step);
    const CareFrame next = shift_step(step + 1);
    EXPECT_EQ(std::abs(next.shift_x - here.shift_x), 1) << step;
    EXPECT_EQ(std::abs(next.shift_y - here.shift_y), 1) << step;
    EXPECT_LE(std::abs(here.shift_x), 2);
    EXPECT_LE(std::abs(here.shift_y), 2);
  }
}

TEST_F(FrameCare, NightByTheLocalClockWithoutSunData) {
  use_zone("UTC");
  const CareConfig config{.dim_at_night = true, .night_brightness = 50, .pixel_shift = false};
  struct Case {
    std::time_t moment;
    std::uint8_t brightness;
  };
  const Case cases[] = {
      {at(0, 0), 50},        {at(6, 59, 59), 50}, {at(7, 0), 100},
      {at(21, 59, 59), 100}, {at(22, 0), 50},     {at(23, 59), 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_care_at(config, {}, c.moment).brightness, c.brightness) << c.moment;

  // 21:59 UTC is 06:59 the next morning nine hours east.
  use_zone("JST-9");
  EXPECT_EQ(frame_care_at(config, {}, at(21, 59)).brightness, 50);
  EXPECT_EQ(frame_care_at(config, {}, at(22, 0)).brightness, 100);
}

TEST_F(FrameCare, NightBySunDataFallingBackRuleByRule) {
  use_zone("UTC");
  const CareConfig config{.dim_at_night = true, .night_brightness = 30, .pixel_shift = false};
  const json london = {{"is_day", true}, {"sunrise", "07:24"}, {"sunset", "18:04"}};
  struct Case {
    json sun;
    std::time_t moment;
    std::uint8_t brightness;
  };
  const Case cases[] = {
      {london, at(7, 23), 30},
      {london, at(7, 24), 100},
      {london, at(18, 3), 100},
      {london, at(18, 4), 30},
      // Sun times win over is_day and the clock.
      {{{"is_day", false}, {"sunrise", "05:00"}, {"sunset", "23:00"}}, at(22, 30), 100},
      // Polar night and midnight sun: no times, is_day decides all day.
      {{{"is_day", false}, {"sunrise", ""}, {"sunset", ""}}, at(12, 0), 30},
      {{{"is_day", true}, {"sunrise", ""}, {"sunset", ""}}, at(2, 0), 100},
      // Neither: the 22:00 to 07:00 rule.
      {{{"sunrise", ""}, {"sunset", ""}}, at(12, 0), 100},
      {{{"sunrise", ""}, {"sunset", ""}}, at(23, 0), 30},
      {{{"is_day", "no"}, {"sunrise", "07:24"}}, at(12, 0), 100},
      {json::array({1, 2}), at(23, 0), 30},
      {nullptr, at(12, 0), 100},
  };
  for (const Case& c : cases) {
    const DataMap data{{"sun", c.sun}};
    EXPECT_EQ(frame_care_at(config, data, c.moment).brightness, c.brightness)
        << c.sun.dump() << " " << c.moment;
  }
}

TEST_F(FrameCare, NoDimmingWhenTurnedOff) {
  use_zone("UTC");
  const CareConfig config{.dim_at_night = false, .night_brightness = 30};
  const DataMap data{{"sun", {{"is_day", false}, {"sunrise", "23:00"}, {"sunset", "23:30"}}}};
  for (int hour : {0, 6, 12, 23}) EXPECT_EQ(frame_care_at(config, data, at(hour, 0)).brightness, 100);
}

TEST(SunMinutes, ReadsHoursAndMinutesOrNothing) {
  struct Case {
    json value;
    std::optional<std::uint64_t> minutes;
  };
  const Case cases[] = {
      {"07:24", 444},
      {"18:04", 1084},
      {"0:0", 0},
      {"+7:+5", 425},
      {"25:99", 1599},  // ranges are not checked
      {"4294967295:4294967295", 4294967295ull * 60 + 4294967295ull},
      {"4294967296:00", std::nullopt},
      {"", std::nullopt},
      {"0724", std::nullopt},
      {":24", std::nullopt},
      {"07:", std::nullopt},
      {"07:24:00", std::nullopt},
      {"++7:24", std::nullopt},
      {"-7:24", std::nullopt},
      {" 07:24", std::nullopt},
      {"07:2a", std::nullopt},
      {724, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    const json sun = {{"sunrise", c.value}};
    EXPECT_EQ(sun_minutes(&sun, "sunrise"), c.minutes) << c.value.dump();
  }
  const json sun = {{"sunrise", "07:24"}};
  EXPECT_EQ(sun_minutes(&sun, "sunset"), std::nullopt);
  EXPECT_EQ(sun_minutes(nullptr, "sunrise"), std::nullopt);
  const json not_object = "07:24";
  EXPECT_EQ(sun_minutes(&not_object, "sunrise"), std::nullopt);
}

}  // namespace
}  // namespace kirova::care
