// iCalendar times as instants: the zone a TZID names, dates and floating times on the local calendar.
#pragma once

#include <libical/ical.h>

#include <optional>

#include "models/homedata/documents.h"

namespace kirova::app::calendars {

// The zone a TZID names: the system's zone database for a name it knows (an IANA name, or a Windows name
// through the CLDR table ICU carries), else the calendar's own VTIMEZONE of that name. A file's zone block
// may list only a few years of changes, which would put later times an hour off; the database is right.
icaltimezone* zone_named(const char* tzid, icalcomponent* calendar);

// A property's time with its TZID resolved by zone_named; a date, a UTC time, a time without a TZID or
// one whose zone is unknown is returned as it is.
icaltimetype zoned(icaltimetype time, icalproperty* property, icalcomponent* calendar);

// Dates are days of the local calendar; times without a zone ("floating") are local wall-clock times.
std::optional<models::DateTime> instant_of(icaltimetype time, const models::Calendar& local);

// `instant` as the wall-clock time `like` is written in: in its zone, in UTC, or on the local calendar.
std::optional<icaltimetype> written_like(models::DateTime instant, icaltimetype like,
                                         const models::Calendar& local);

}  // namespace kirova::app::calendars
