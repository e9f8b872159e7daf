// Wall-clock instants for the face data tests: a local date and time in a calendar's zone, so cases read
// as the times a person would write.
#pragma once

#include <unicode/calendar.h>

#include "models/homedata/calendar.h"

namespace kirova::models::testing {

// The instant the calendar's wall clock shows as this date and time (the first one when it repeats).
inline DateTime at(const Calendar& calendar, int year, int month, int day, int hour = 0, int minute = 0,
                   int second = 0) {
  auto cal = calendar.make();
  cal->clear();
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  cal->set(year, month - 1, day, hour, minute, second);
  UErrorCode status = U_ZERO_ERROR;
  return DateTime(std::chrono::milliseconds(static_cast<std::int64_t>(cal->getTime(status))));
}

}  // namespace kirova::models::testing
