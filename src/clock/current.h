// The process-wide clock format behind a read-write lock, and the local time it writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"
#include "clock/format.h"

namespace kirova::clock {

// A moment on the local wall clock (the C library's time zone, TZ included).
struct LocalTime {
  std::chrono::year_month_day date;
  std::uint32_t second_of_day = 0;  // 0 to 86,399
};

LocalTime local_time(std::time_t moment);

// Compiles `format` and, when it compiles, makes it the format in use; on failure nothing changes.
base::Result<void> set_format(DateTimeFormat format);

// The clock strings for the local time now, or at `moment`.
ClockStrings now();
ClockStrings strings_at(std::time_t moment);

// The hour label of the format in use, as TV care's schedule offers it.
std::string hour_label(std::uint32_t hour);

}  // namespace kirova::clock
