// The one clock format of the process: English with a 24-hour clock until the application sets its own.
#include "clock/current.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace kirova::clock {
namespace {

struct SharedFormat {
  std::shared_mutex lock;
  ClockFormat format = ClockFormat::default_format();
};

SharedFormat& shared_format() {
  static SharedFormat shared;
  return shared;
}

}  // namespace

LocalTime local_time(std::time_t moment) {
  using namespace std::chrono;
  std::tm parts{};
  // Only a year beyond int's range fails; the epoch keeps every later write within bounds.
  if (!localtime_r(&moment, &parts)) return LocalTime{year_month_day{year{1970}, January, day{1}}, 0};
  const year_month_day date{year{parts.tm_year + 1900}, month{static_cast<unsigned>(parts.tm_mon + 1)},
                            day{static_cast<unsigned>(parts.tm_mday)}};
  // A leap second (tm_sec 60) stays within the day.
  const int second = std::min(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, 86399);
  return LocalTime{date, static_cast<std::uint32_t>(second)};
}

base::Result<void> set_format(DateTimeFormat format) {
  auto compiled = KIROVA_TRY(ClockFormat::compile(std::move(format)));
  SharedFormat& shared = shared_format();
  std::unique_lock lock(shared.lock);
  shared.format = std::move(compiled);
  return {};
}

ClockStrings strings_at(std::time_t moment) {
  SharedFormat& shared = shared_format();
  std::shared_lock lock(shared.lock);
  const LocalTime local = local_time(moment);
  return shared.format.strings_at(local.date, local.second_of_day);
}

ClockStrings now() { return strings_at(std::time(nullptr)); }

std::string hour_label(std::uint32_t hour) {
  SharedFormat& shared = shared_format();
  std::shared_lock lock(shared.lock);
  return shared.format.hour_string(hour);
}

}  // namespace kirova::clock
