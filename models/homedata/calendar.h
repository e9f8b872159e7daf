// The calendar the face data documents count days and read clocks in: a calendar system with its time
// zone and locale, as plain identifiers, and the day and hour maths done in it with ICU.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <unicode/uversion.h>

#include "models/locale/locale_format.h"

U_NAMESPACE_BEGIN
class Calendar;
class Locale;
U_NAMESPACE_END

namespace kirova::models {

// An instant on the wall clock's time line, in milliseconds since the Unix epoch.
using DateTime = std::chrono::sys_time<std::chrono::milliseconds>;

// The fields of an instant in a calendar; a field the calendar does not give is 0.
struct DateParts {
  int year = 0;
  int month = 0;    // 1 to 12
  int day = 0;      // day of the month
  int weekday = 0;  // 1 = the first symbol of the weekday list (Sunday in the Gregorian calendar)
  int hour = 0;     // 0 to 23
  int minute = 0;
  int second = 0;
};

// A value: copies are independent, and a copy with another time zone is how a place's calendar is made.
struct Calendar {
  std::string time_zone;              // an IANA zone id ("Europe/Helsinki")
  std::optional<std::string> locale;  // an ICU locale id ("en_GB"); none = the current locale
  std::string system = "gregorian";   // the calendar system's ICU name
  // The user's 12/24-hour choice for the times written from templates with "j"; none = the locale's own.
  std::optional<HourCycle> hour_cycle = std::nullopt;

  // The host's time zone and the current locale.
  static Calendar current();
  // The host's time zone with the desktop's locale and 12/24-hour choice, the ones the clock follows.
  static Calendar current_in(const Locale& locale);

  // The locale the calendar speaks: its own, or the current one.
  icu::Locale resolved_locale() const;
  // An ICU calendar for these identifiers; null when ICU cannot make one.
  std::unique_ptr<icu::Calendar> make() const;

  DateParts parts(DateTime instant) const;
  // The instant the wall clock shows as this date and time: the first of a repeated time, the end of a
  // skipped one's gap.
  std::optional<DateTime> at(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0) const;
  // The first instant of the day that holds `instant`.
  std::optional<DateTime> start_of_day(DateTime instant) const;
  // `days` calendar days later, on the same wall-clock time where it exists.
  std::optional<DateTime> add_days(DateTime instant, int days) const;
  std::optional<DateTime> start_of_hour(DateTime instant) const;
  // Whole calendar days from the first instant to the second (negative when it lies before).
  std::optional<int> days_between(DateTime from, DateTime to) const;
  bool same_day(DateTime a, DateTime b) const;
  // The first instant after `instant` whose hour, minute and second are 0.
  std::optional<DateTime> next_midnight(DateTime instant) const;
  // The n-th abbreviated weekday name (1-based, as `DateParts::weekday` counts); empty outside the list.
  std::string short_weekday_symbol(int n) const;

  bool operator==(const Calendar&) const = default;
};

}  // namespace kirova::models
