// Day and hour maths of the face data calendar on ICU calendars; every failure of ICU comes out as
// "none" or a zero field, which the document builders treat as the Part's missing component.
#include "models/homedata/calendar.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace kirova::models {
namespace {

UDate to_udate(DateTime instant) { return static_cast<UDate>(instant.time_since_epoch().count()); }
DateTime from_udate(UDate date) {
  return DateTime(std::chrono::milliseconds(static_cast<std::int64_t>(date)));
}

// Sets the calendar to `instant` and zeroes every field below `field`; none when ICU refuses.
std::optional<DateTime> truncate(const Calendar& calendar, DateTime instant, UCalendarDateFields below) {
  auto cal = calendar.make();
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(to_udate(instant), status);
  if (below == UCAL_HOUR_OF_DAY) {
    // A day whose midnight repeats starts at the first one; one whose midnight is skipped at the gap's end.
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal->set(UCAL_HOUR_OF_DAY, 0);
  }
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  const UDate date = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return from_udate(date);
}

}  // namespace

Calendar Calendar::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return Calendar{text.empty() ? "UTC" : text, std::nullopt, "gregorian"};
}

Calendar Calendar::current_in(const Locale& locale) {
  Calendar calendar = current();
  calendar.locale = locale.id;
  calendar.hour_cycle = locale.user_hour_cycle;
  return calendar;
}

icu::Locale Calendar::resolved_locale() const {
  return locale ? icu::Locale::createCanonical(locale->c_str()) : icu::Locale::getDefault();
}

std::unique_ptr<icu::Calendar> Calendar::make() const {
  icu::Locale with_system = resolved_locale();
  UErrorCode status = U_ZERO_ERROR;
  with_system.setKeywordValue("calendar", system.c_str(), status);
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(time_zone)));
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(zone.release(), with_system, status));
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

DateParts Calendar::parts(DateTime instant) const {
  DateParts parts;
  auto cal = make();
  if (!cal) return parts;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(to_udate(instant), status);
  auto field = [&](UCalendarDateFields f) {
    UErrorCode field_status = U_ZERO_ERROR;
    const int value = cal->get(f, field_status);
    return U_FAILURE(field_status) ? 0 : value;
  };
  if (U_FAILURE(status)) return parts;
  parts.year = field(UCAL_YEAR);
  parts.month = field(UCAL_MONTH) + 1;
  parts.day = field(UCAL_DATE);
  parts.weekday = field(UCAL_DAY_OF_WEEK);
  parts.hour = field(UCAL_HOUR_OF_DAY);
  parts.minute = field(UCAL_MINUTE);
  parts.second = field(UCAL_SECOND);
  return parts;
}

std::optional<DateTime> Calendar::at(int year, int month, int day, int hour, int minute, int second) const {
  auto cal = make();
  if (!cal) return std::nullopt;
  cal->clear();
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  cal->set(year, month - 1, day, hour, minute, second);
  UErrorCode status = U_ZERO_ERROR;
  const UDate date = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return from_udate(date);
}

std::optional<DateTime> Calendar::start_of_day(DateTime instant) const {
  return truncate(*this, instant, UCAL_HOUR_OF_DAY);
}

std::optional<DateTime> Calendar::start_of_hour(DateTime instant) const {
  return truncate(*this, instant, UCAL_MINUTE);
}

std::optional<DateTime> Calendar::add_days(DateTime instant, int days) const {
  auto cal = make();
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(to_udate(instant), status);
  cal->add(UCAL_DATE, days, status);
  const UDate date = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return from_udate(date);
}

std::optional<int> Calendar::days_between(DateTime from, DateTime to) const {
  auto cal = make();
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(to_udate(from), status);
  const int days = cal->fieldDifference(to_udate(to), UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return days;
}

bool Calendar::same_day(DateTime a, DateTime b) const {
  const auto pa = parts(a), pb = parts(b);
  return pa.year == pb.year && pa.month == pb.month && pa.day == pb.day;
}

std::optional<DateTime> Calendar::next_midnight(DateTime instant) const {
  // Where a zone skips midnight, the next day's start is the first time that exists after it.
  const auto today = start_of_day(instant);
  if (!today) return std::nullopt;
  const auto tomorrow = add_days(*today, 1);
  if (!tomorrow) return std::nullopt;
  return start_of_day(*tomorrow);
}

std::string Calendar::short_weekday_symbol(int n) const {
  icu::Locale with_system = resolved_locale();
  UErrorCode status = U_ZERO_ERROR;
  with_system.setKeywordValue("calendar", system.c_str(), status);
  status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(with_system, status);
  if (U_FAILURE(status)) return "";
  int32_t count = 0;
  const icu::UnicodeString* names = symbols.getShortWeekdays(count);
  // ICU's list keeps an empty slot 0, so weekday n is names[n] for n from 1 to count - 1.
  if (n < 1 || n >= count) return "";
  std::string text;
  names[n].toUTF8String(text);
  return text;
}

}  // namespace kirova::models
