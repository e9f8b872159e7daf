// libical's components turned into the feed's events and reminders. A file libical cannot parse gives
// nothing; a recurrence is expanded only up to the range's end, and never past a fixed count.
#include "calendars/ical_read.h"

#include <libical/ical.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kirova::app::calendars {
namespace {

// Far more occurrences than any range of a week needs, even of a minutely rule started years ago.
constexpr int occurrence_limit = 200'000;

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

struct IteratorFree {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

Component parse(const std::string& ics) { return Component(icalparser_parse_string(ics.c_str())); }

std::vector<icalcomponent*> components_of(icalcomponent* root, icalcomponent_kind kind) {
  std::vector<icalcomponent*> found;
  if (!root) return found;
  if (icalcomponent_isa(root) == kind) found.push_back(root);
  for (auto* c = icalcomponent_get_first_component(root, kind); c;
       c = icalcomponent_get_next_component(root, kind))
    found.push_back(c);
  return found;
}

// A property's time with its TZID resolved against the file's own zones, else libical's built-in ones.
icaltimetype zoned(icaltimetype time, icalproperty* property, icalcomponent* root) {
  if (time.zone || time.is_date || icaltime_is_utc(time) || !property) return time;
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return time;
  const char* id = icalparameter_get_tzid(tzid);
  icaltimezone* zone = root ? icalcomponent_get_timezone(root, id) : nullptr;
  if (!zone) zone = icaltimezone_get_builtin_timezone(id);
  if (zone) time.zone = zone;
  return time;
}

// Dates are days of the local calendar; times without a zone ("floating") are local wall-clock times.
std::optional<DateTime> instant_of(icaltimetype time, const Calendar& local) {
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  if (time.is_date) return local.at(time.year, time.month, time.day);
  if (time.zone || icaltime_is_utc(time)) {
    const icaltimezone* zone = time.zone ? time.zone : icaltimezone_get_utc_timezone();
    const auto seconds = icaltime_as_timet_with_zone(time, zone);
    return DateTime(std::chrono::seconds(seconds));
  }
  return local.at(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

bool cancelled(icalcomponent* component) {
  return icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED;
}

// The instants a master event's EXDATEs take away.
std::set<DateTime> excluded(icalcomponent* event, icalcomponent* root, const Calendar& local) {
  std::set<DateTime> out;
  for (auto* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    if (const auto instant = instant_of(zoned(icalproperty_get_exdate(p), p, root), local))
      out.insert(*instant);
  }
  return out;
}

std::optional<DateTime> recurrence_id(icalcomponent* event, icalcomponent* root, const Calendar& local) {
  auto* p = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
  if (!p) return std::nullopt;
  return instant_of(zoned(icalproperty_get_recurrenceid(p), p, root), local);
}

struct Range {
  DateTime from;
  DateTime to;
  bool overlaps(DateTime start, DateTime end) const {
    if (start == end) return from <= start && start < to;
    return start < to && end > from;
  }
};

// Every occurrence of one event in the range: its own start, or each start its RRULE gives.
void add_occurrences(icalcomponent* event, const std::set<DateTime>& skipped, Range range,
                     const std::string& list_id, const Calendar& local, std::vector<CalendarEvent>& out) {
  const icaltimetype dtstart = icalcomponent_get_dtstart(event);
  const auto first = instant_of(dtstart, local);
  if (!first) return;
  const bool all_day = dtstart.is_date;
  const icaltimetype dtend = icalcomponent_get_dtend(event);
  auto first_end = icaltime_is_null_time(dtend) ? std::nullopt : instant_of(dtend, local);
  // Without an end a dated event lasts its day and a timed one takes no time.
  if (!first_end || *first_end < *first) first_end = all_day ? local.add_days(*first, 1) : first;
  if (!first_end) return;
  const int days = all_day ? local.days_between(*first, *first_end).value_or(1) : 0;
  const auto length = *first_end - *first;

  CalendarEvent shown{text_or_empty(icalcomponent_get_summary(event)), *first, *first_end, all_day, list_id,
                      text_or_empty(icalcomponent_get_location(event))};
  auto emit = [&](DateTime start) {
    if (skipped.contains(start)) return;
    const auto end = all_day ? local.add_days(start, days) : std::optional<DateTime>(start + length);
    if (!end || !range.overlaps(start, *end)) return;
    shown.start = start;
    shown.end = *end;
    out.push_back(shown);
  };

  auto* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
  if (!rrule) {
    emit(*first);
    return;
  }
  std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(
      icalrecur_iterator_new(icalproperty_get_rrule(rrule), dtstart));
  if (!iterator) {
    emit(*first);
    return;
  }
  for (int count = 0; count < occurrence_limit; ++count) {
    icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    next.zone = dtstart.zone;
    const auto start = instant_of(next, local);
    if (!start || *start >= range.to) break;
    emit(*start);
  }
}

}  // namespace

void read_events(const std::string& ics, const std::string& list_id, DateTime from, DateTime to,
                 const Calendar& local, std::vector<CalendarEvent>& out) {
  const auto root = parse(ics);
  const auto events = components_of(root.get(), ICAL_VEVENT_COMPONENT);
  // Occurrences moved or cancelled by a component of their own (same UID, a RECURRENCE-ID).
  std::map<std::string, std::set<DateTime>> moved;
  for (auto* event : events) {
    if (const auto id = recurrence_id(event, root.get(), local))
      moved[text_or_empty(icalcomponent_get_uid(event))].insert(*id);
  }
  const Range range{from, to};
  for (auto* event : events) {
    if (cancelled(event)) continue;
    if (recurrence_id(event, root.get(), local)) {
      add_occurrences(event, {}, range, list_id, local, out);
      continue;
    }
    auto skipped = excluded(event, root.get(), local);
    const auto found = moved.find(text_or_empty(icalcomponent_get_uid(event)));
    if (found != moved.end()) skipped.insert(found->second.begin(), found->second.end());
    add_occurrences(event, skipped, range, list_id, local, out);
  }
}

void read_reminders(const std::string& ics, const std::string& list_id, const Calendar& local,
                    std::vector<Reminder>& out) {
  const auto root = parse(ics);
  for (auto* todo : components_of(root.get(), ICAL_VTODO_COMPONENT)) {
    const auto status = icalcomponent_get_status(todo);
    if (status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED) continue;
    if (icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY)) continue;
    Reminder reminder{text_or_empty(icalcomponent_get_summary(todo)), std::nullopt, false, list_id, 0};
    const icaltimetype due = icalcomponent_get_due(todo);
    if (!icaltime_is_null_time(due)) {
      reminder.due = instant_of(due, local);
      reminder.due_has_time = reminder.due && !due.is_date;
    }
    // iCalendar's PRIORITY counts as the feed does: 0 none, 1 highest to 9 lowest.
    if (auto* p = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
      const int priority = icalproperty_get_priority(p);
      if (priority >= 0 && priority <= 9) reminder.priority = priority;
    }
    out.push_back(std::move(reminder));
  }
}

}  // namespace kirova::app::calendars
