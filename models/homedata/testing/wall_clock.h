// Wall-clock instants for the face data tests: a local date and time in a calendar's zone, so cases read
// as the times a person would write.
#pragma once

#include "models/homedata/calendar.h"

namespace kirova::models::testing {

inline DateTime at(const Calendar& calendar, int year, int month, int day, int hour = 0, int minute = 0,
                   int second = 0) {
  return calendar.at(year, month, day, hour, minute, second).value();
}

// The calendar most cases are written in.
inline const Calendar london{"Europe/London", "en_GB", "gregorian"};

}  // namespace kirova::models::testing
