// Zones by name, and iCalendar times turned into instants and back.
#include "calendars/ical_times.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <string>

namespace kirova::app::calendars {

using models::Calendar;
using models::DateTime;

// Gives null for a null or empty name, or when no lookup matches. A zone found in `calendar`
// belongs to that component, so it must not outlive it.
icaltimezone* zone_named(const char* tzid, icalcomponent* calendar) {
  if (!tzid || !*tzid) return nullptr;
  if (auto* known = icaltimezone_get_builtin_timezone(tzid)) return known;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString iana;
  // An unknown Windows name leaves `iana` empty without an error status, hence both checks below.
  icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(tzid), nullptr, iana, status);
  if (U_SUCCESS(status) && !iana.isEmpty()) {
    std::string name;
    iana.toUTF8String(name);
    if (auto* mapped = icaltimezone_get_builtin_timezone(name.c_str())) return mapped;
  }
  return calendar ? icalcomponent_get_timezone(calendar, tzid) : nullptr;
}

icaltimetype zoned(icaltimetype time, icalproperty* property, icalcomponent* calendar) {
  if (time.is_date || icaltime_is_utc(time) || !property) return time;
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return time;
  // With no zone found, `time.zone` stays as it came; if that is null, instant_of reads the time
  // on the local calendar.
  if (auto* zone = zone_named(icalparameter_get_tzid(tzid), calendar)) time.zone = zone;
  return time;
}

std::optional<DateTime> instant_of(icaltimetype time, const Calendar& local) {
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  // Tested before the zone, so a date stays a day of the local calendar even if a zone is set on
  // it.
  if (time.is_date) return local.at(time.year, time.month, time.day);
  if (time.zone || icaltime_is_utc(time)) {
    const icaltimezone* zone = time.zone ? time.zone : icaltimezone_get_utc_timezone();
    const auto seconds = icaltime_as_timet_with_zone(time, zone);
    return DateTime(std::chrono::seconds(seconds));
  }
  return local.at(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

// starts_of hands the result to iterator_from, which measures its wall-clock distance from
// DTSTART, so both must be in the same terms.
std::optional<icaltimetype> written_like(DateTime instant, icaltimetype like, const Calendar& local) {
  if (!like.is_date && (like.zone || icaltime_is_utc(like))) {
    const icaltimezone* zone = like.zone ? like.zone : icaltimezone_get_utc_timezone();
    // Rounds down even before 1970: -0.5 s becomes -1, not 0, so the result is never later than
    // `instant`.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
    return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, zone);
  }
  const auto parts = local.parts(instant);
  // Without a result, starts_of walks the rule from its DTSTART.
  if (parts.year <= 0) return std::nullopt;
  icaltimetype time = icaltime_null_time();
  time.year = parts.year;
  time.month = parts.month;
  time.day = parts.day;
  time.is_date = like.is_date;
  if (!like.is_date) {
    time.hour = parts.hour;
    time.minute = parts.minute;
    time.second = parts.second;
  }
  return time;
}

}  // namespace kirova::app::calendars
