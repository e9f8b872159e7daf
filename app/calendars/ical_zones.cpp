// libical expands a zone's rules from their first onset to twenty years past the year asked for, keeping
// every change: a rule that runs daily (or finer) from 1970 makes that gigabytes. Each zone is checked
// here with a bounded walk of its rules over the years in view, then truncated to those years.
#include "calendars/ical_zones.h"

#include <memory>
#include <vector>

namespace kirova::app::calendars {
namespace {

// Real zones change a few times a year at most, from a handful of observances and dates.
constexpr int changes_per_year_limit = 12;
constexpr int zone_part_limit = 500;
// A counted rule is walked from its own start, whatever the years in view.
constexpr int counted_rule_limit = 1000;

icaltimetype new_year(int year, bool utc) {
  icaltimetype time = icaltime_null_time();
  time.year = year;
  time.month = 1;
  time.day = 1;
  if (utc) time = icaltime_set_timezone(&time, icaltimezone_get_utc_timezone());
  return time;
}

// Whether the rule gives at most `limit` onsets between the two years, found without walking further.
bool sparse_rule(icalproperty* rrule, icaltimetype dtstart, int first_year, int last_year, int limit) {
  const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
  if (rule.freq < ICAL_DAILY_RECURRENCE || rule.freq > ICAL_YEARLY_RECURRENCE) return false;
  if (rule.count > 0) return rule.count <= counted_rule_limit;
  RecurrenceIterator iterator(icalrecur_iterator_new(rule, dtstart));
  if (!iterator) return false;
  if (icaltime_compare(dtstart, new_year(first_year, false)) < 0 &&
      !icalrecur_iterator_set_start(iterator.get(), new_year(first_year, false)))
    return false;
  for (int onsets = 0; onsets <= limit; ++onsets) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next) || next.year > last_year) return true;
  }
  return false;
}

// Whether every observance of the zone is small enough to cut; observances libical would pass over
// (no start or offsets) are removed, and a missing name is supplied, since the truncation skips those.
bool boundable(icalcomponent* zone, int first_year, int last_year) {
  const int limit = changes_per_year_limit * (last_year - first_year + 1);
  int parts = 0;
  std::vector<icalcomponent*> incomplete;
  for (auto* observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance;
       observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
    if (++parts > zone_part_limit) return false;
    auto* dtstart = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
    if (!dtstart || !icalcomponent_get_first_property(observance, ICAL_TZOFFSETFROM_PROPERTY) ||
        !icalcomponent_get_first_property(observance, ICAL_TZOFFSETTO_PROPERTY)) {
      incomplete.push_back(observance);
      continue;
    }
    if (!icalcomponent_get_first_property(observance, ICAL_TZNAME_PROPERTY))
      icalcomponent_add_property(observance, icalproperty_new_tzname(""));
    parts += icalcomponent_count_properties(observance, ICAL_RDATE_PROPERTY);
    if (parts > zone_part_limit) return false;
    const icaltimetype start = icalproperty_get_dtstart(dtstart);
    for (auto* rrule = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); rrule;
         rrule = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
      if (!sparse_rule(rrule, start, first_year, last_year, limit)) return false;
    }
  }
  for (auto* observance : incomplete) {
    icalcomponent_remove_component(zone, observance);
    icalcomponent_free(observance);
  }
  return true;
}

void bound_zones_of(icalcomponent* calendar, int first_year, int last_year) {
  std::vector<icalcomponent*> zones;
  for (auto* zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
       zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT))
    zones.push_back(zone);
  // The truncation keeps the offset in force at the window's opening; the years on either side of the
  // view cover an occurrence that begins before it or a moment converted near its edge.
  const icaltimetype open = new_year(first_year - 1, true);
  const icaltimetype close = new_year(last_year + 2, true);
  for (auto* zone : zones) {
    if (boundable(zone, first_year - 1, last_year + 1)) {
      icaltimezone_truncate_vtimezone(zone, open, close, 0);
      continue;
    }
    icalcomponent_remove_component(calendar, zone);
    icalcomponent_free(zone);
  }
}

}  // namespace

void bound_time_zones(icalcomponent* root, int first_year, int last_year) {
  if (!root) return;
  bound_zones_of(root, first_year, last_year);
  for (auto* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); calendar;
       calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
    bound_zones_of(calendar, first_year, last_year);
}

}  // namespace kirova::app::calendars
