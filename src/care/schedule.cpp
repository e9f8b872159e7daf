// The cast schedule: whether a second of the day falls within the hours, and when that next changes.
#include "care/care.h"
#include "clock/current.h"

namespace kirova::care {
namespace {

constexpr std::uint64_t DAY = 86400;

}  // namespace

ScheduleWindow schedule_window(std::uint32_t from_hour, std::uint32_t until_hour,
                               std::uint32_t second_of_day) {
  // In 64 bits: an hour times 3600 wraps 32 bits for hours above 1,193,046.
  const std::uint64_t start = std::uint64_t{from_hour} * 3600 % DAY;
  const std::uint64_t end = std::uint64_t{until_hour} * 3600 % DAY;
  const std::uint64_t s = second_of_day % DAY;
  if (start == end) return ScheduleWindow{true, static_cast<std::uint32_t>(DAY)};
  const bool within = start < end ? (start <= s && s < end) : (s >= start || s < end);
  const std::uint64_t edge = within ? end : start;
  const std::uint64_t until = edge > s ? edge - s : edge + DAY - s;
  return ScheduleWindow{within, static_cast<std::uint32_t>(until)};
}

std::optional<ScheduleState> schedule_state_at(const CareConfig& config, std::time_t moment) {
  if (!config.schedule) return std::nullopt;
  const auto [from_hour, until_hour] = *config.schedule;
  const ScheduleWindow window =
      schedule_window(from_hour, until_hour, clock::local_time(moment).second_of_day);
  ScheduleState state{std::nullopt, std::chrono::seconds(window.until_next_edge)};
  if (!window.within) state.resumes_at = clock::hour_label(from_hour);
  return state;
}

std::optional<ScheduleState> schedule_state(const CareConfig& config) {
  return schedule_state_at(config, std::time(nullptr));
}

}  // namespace kirova::care
