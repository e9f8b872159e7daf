// The cast schedule: the window arithmetic, and the verdict for a local time with its resume label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "care/care.h"
#include "clock/current.h"
#include "clock/tests/zone.h"

namespace kirova::care {
namespace {

std::uint32_t second_of_day(std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  return hour * 3600 + minute * 60 + second;
}

TEST(ScheduleWindow, WithinTheHoursAndTimeToTheNextEdge) {
  struct Case {
    std::uint32_t from;
    std::uint32_t until;
    std::uint32_t second;
    bool within;
    std::uint32_t next_edge;
  };
  const Case cases[] = {
      {7, 23, second_of_day(6, 59, 59), false, 1},
      {7, 23, second_of_day(7, 0, 0), true, 57600},
      {7, 23, second_of_day(22, 59, 59), true, 1},
      {7, 23, second_of_day(23, 0, 0), false, 28800},
      {7, 23, second_of_day(0, 0, 0), false, 25200},
      {22, 6, second_of_day(22, 0, 0), true, 28800},
      {22, 6, second_of_day(0, 0, 0), true, 21600},
      {22, 6, second_of_day(5, 59, 59), true, 1},
      {22, 6, second_of_day(6, 0, 0), false, 57600},
      {22, 6, second_of_day(21, 59, 59), false, 1},
      {9, 9, second_of_day(9, 0, 0), true, 86400},
      {9, 9, second_of_day(3, 0, 0), true, 86400},
      {0, 0, 0, true, 86400},
      // Hours and seconds beyond a day are taken modulo a day.
      {24, 23, second_of_day(0, 0, 0), true, 82800},
      {31, 23, second_of_day(6, 59, 59), false, 1},
      {7, 23, 86400 + second_of_day(7, 0, 0), true, 57600},
      // 1,193,047 × 3600 wraps 32 bits; in 64 bits it is hour 7 of its day.
      {1193047, 23, second_of_day(6, 0, 0), false, 3600},
      {UINT32_MAX, 0, second_of_day(0, 0, 0), false, 54000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(schedule_window(c.from, c.until, c.second), (ScheduleWindow{c.within, c.next_edge}))
        << c.from << " to " << c.until << " at " << c.second;
  }
}

// Tests that change the time zone and the process-wide clock format: both are put back afterwards (the
// format to the process's English default), so later tests in the process see neither change.
class LocalClock : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(clock::set_format(clock::english_names())); }
  void use_zone(const char* zone) { zone_.use(zone); }

 private:
  clock::testing::ScopedZone zone_;
};

TEST_F(LocalClock, OutsideTheHoursSaysWhenCastingResumes) {
  use_zone("UTC");
  ASSERT_TRUE(clock::set_format(clock::english_names()));
  constexpr std::time_t MIDNIGHT_UTC = 1760486400;
  const CareConfig config{.schedule = Schedule{7, 23}};

  auto state = schedule_state_at(config, MIDNIGHT_UTC + second_of_day(6, 59, 59));
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (ScheduleState{"07:00", std::chrono::seconds(1)}));

  state = schedule_state_at(config, MIDNIGHT_UTC + second_of_day(7, 0, 0));
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (ScheduleState{std::nullopt, std::chrono::seconds(57600)}));

  auto twelve_hour = clock::english_names();
  twelve_hour.time_pattern = "h:mm a";
  ASSERT_TRUE(clock::set_format(twelve_hour));
  // Nine hours east, 14:00 UTC is 23:00 local: outside.
  use_zone("JST-9");
  state = schedule_state_at(config, MIDNIGHT_UTC + second_of_day(14, 0, 0));
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (ScheduleState{"7:00 AM", std::chrono::seconds(28800)}));

  EXPECT_EQ(schedule_state_at(CareConfig{}, MIDNIGHT_UTC), std::nullopt);
  EXPECT_EQ(schedule_state(CareConfig{}), std::nullopt);
}

}  // namespace
}  // namespace kirova::care
