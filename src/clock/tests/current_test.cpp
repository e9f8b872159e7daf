// The process-wide format: its English default, replacing it, refusals that change nothing, local
// time by the C library's time zone, and readers racing a writer.
#include "clock/current.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>

#include "clock/tests/zone.h"

namespace kirova::clock {
namespace {

using namespace std::chrono;

// 2025-10-15 (a Wednesday) 07:05:00 UTC.
constexpr std::time_t WED_0705_UTC = 1760511900;

// Each case starts in UTC with the English format and puts the zone and the format back afterwards.
class ClockFormatInUse : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_format(english_names())); }
  void TearDown() override { EXPECT_TRUE(set_format(english_names())); }

  testing::ScopedZone zone_{"UTC"};
};

DateTimeFormat twelve_hour() {
  DateTimeFormat format = english_names();
  format.time_pattern = "h:mm a";
  return format;
}

TEST_F(ClockFormatInUse, EnglishUntilSet) {
  EXPECT_EQ(strings_at(WED_0705_UTC), (ClockStrings{"07:05", "", "07:05", "Wednesday 15 October"}));
  EXPECT_EQ(hour_label(7), "07:00");
}

TEST_F(ClockFormatInUse, SetFormatReplacesItWhole) {
  ASSERT_TRUE(set_format(twelve_hour()));
  EXPECT_EQ(strings_at(WED_0705_UTC + 6 * 3600),
            (ClockStrings{"1:05", "PM", "13:05", "Wednesday 15 October"}));
  EXPECT_EQ(hour_label(7), "7:00 AM");
  EXPECT_EQ(hour_label(0), "12:00 AM");
}

TEST_F(ClockFormatInUse, RefusedFormatLeavesTheOneInUse) {
  ASSERT_TRUE(set_format(twelve_hour()));
  DateTimeFormat six_days = twelve_hour();
  six_days.weekdays.pop_back();
  six_days.time_pattern = "HH:mm";
  auto result = set_format(six_days);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "weekdays: expected 7 names, Sunday first, got 6");
  EXPECT_EQ(hour_label(7), "7:00 AM");
}

TEST_F(ClockFormatInUse, LocalTimeFollowsTheTimeZone) {
  struct Case {
    const char* zone;
    std::time_t moment;
    year_month_day date;
    std::uint32_t second_of_day;
  };
  const Case cases[] = {
      {"UTC", WED_0705_UTC, {year{2025}, October, day{15}}, 7 * 3600 + 5 * 60},
      {"UTC0", 0, {year{1970}, January, day{1}}, 0},
      // Nine hours east: already the next morning.
      {"JST-9", WED_0705_UTC + 11 * 3600, {year{2025}, October, day{16}}, 3 * 3600 + 5 * 60},
      // Five hours west: still the evening before.
      {"EST5", WED_0705_UTC - 3 * 3600, {year{2025}, October, day{14}}, 23 * 3600 + 5 * 60},
  };
  for (const Case& c : cases) {
    zone_.use(c.zone);
    const LocalTime local = local_time(c.moment);
    EXPECT_EQ(local.date, c.date) << c.zone;
    EXPECT_EQ(local.second_of_day, c.second_of_day) << c.zone;
  }
}

TEST_F(ClockFormatInUse, MomentsFarOutsideTheCalendarStillWrite) {
  for (std::time_t moment : {std::numeric_limits<std::time_t>::max(), std::numeric_limits<std::time_t>::min(),
                             std::time_t{1} << 50, -(std::time_t{1} << 50)}) {
    const ClockStrings strings = strings_at(moment);
    EXPECT_EQ(strings.time.size(), 5u) << moment;
    EXPECT_FALSE(strings.date.empty()) << moment;
  }
}

TEST_F(ClockFormatInUse, NowIsTheLocalClock) {
  zone_.use("JST-9");
  // Retry across a minute boundary between the two readings.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const ClockStrings strings = now();
    if (strings == strings_at(before)) return;
  }
  FAIL() << "now() never matched the local clock";
}

using ClockFormatShared = ClockFormatInUse;

TEST_F(ClockFormatShared, ReadersSeeOneFormatOrTheOther) {
  std::atomic<bool> stop = false;
  std::atomic<int> mixed = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const ClockStrings s = strings_at(WED_0705_UTC);
        const bool english = s == ClockStrings{"07:05", "", "07:05", "Wednesday 15 October"};
        const bool twelve = s == ClockStrings{"7:05", "AM", "07:05", "Wednesday 15 October"};
        if (!english && !twelve) ++mixed;
        const std::string label = hour_label(13);
        if (label != "13:00" && label != "1:00 PM") ++mixed;
      }
    });
  }
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(set_format(i % 2 ? english_names() : twelve_hour()));
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace kirova::clock
