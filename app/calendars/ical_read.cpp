// libical's components turned into the feed's events and reminders. A file libical cannot parse gives
// nothing. Each file's work is bounded: its own time zones are expanded only over the years around the
// range, a recurrence is walked from the range's start rather than its own, and a file gives at most a fixed
// number of occurrences, however dense its rules.
#include "calendars/ical_read.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "calendars/ical_zones.h"

namespace kirova::app::calendars {
namespace {

// Recurrence steps, in the range or not (excluded, or counted from a rule's own start), per file.
constexpr int steps_per_file = 50'000;

struct Budget {
  int occurrences = occurrences_per_file;
  int steps = steps_per_file;
};

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

using Iterator = RecurrenceIterator;

int year_of(DateTime instant) {
  return static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(instant)).year());
}

// The file's components, its own time zones cut to the years from `from`'s to `to`'s.
Component parse(const std::string& ics, DateTime from, DateTime to) {
  Component root(icalparser_parse_string(ics.c_str()));
  bound_time_zones(root.get(), year_of(from), year_of(to));
  return root;
}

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

// `instant` as the wall-clock time `like` is written in: in its zone, in UTC, or on the local calendar.
std::optional<icaltimetype> written_like(DateTime instant, icaltimetype like, const Calendar& local) {
  if (!like.is_date && (like.zone || icaltime_is_utc(like))) {
    const icaltimezone* zone = like.zone ? like.zone : icaltimezone_get_utc_timezone();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
    return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, zone);
  }
  const auto parts = local.parts(instant);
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

// A rule's occurrences from the first at or after `start`, in the rule's own terms. libical moves a daily
// or coarser rule there itself; it misplaces finer ones, which start instead from their first occurrence
// moved on by whole intervals, giving the same occurrences. A counted rule is walked from its start.
Iterator iterator_from(const icalrecurrencetype& rule, icaltimetype dtstart,
                       std::optional<icaltimetype> start) {
  Iterator from_dtstart(icalrecur_iterator_new(rule, dtstart));
  if (!from_dtstart || !start || rule.count > 0 || icaltime_compare(*start, dtstart) <= 0)
    return from_dtstart;
  if (rule.freq >= ICAL_DAILY_RECURRENCE) {
    if (icalrecur_iterator_set_start(from_dtstart.get(), *start)) return from_dtstart;
    return Iterator(icalrecur_iterator_new(rule, dtstart));
  }
  if (dtstart.is_date) return from_dtstart;
  const std::int64_t unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                            : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                                    : 1;
  const std::int64_t period = unit * std::max<std::int64_t>(rule.interval, 1);
  // Both as if in UTC: the distance on the wall clock, which is what the rule steps along.
  const std::int64_t distance =
      static_cast<std::int64_t>(icaltime_as_timet(*start)) - icaltime_as_timet(dtstart);
  const std::int64_t moved = distance / period * period;
  icaltimetype shifted = dtstart;
  icaltime_adjust(&shifted, static_cast<int>(moved / 86'400), 0, 0, static_cast<int>(moved % 86'400));
  Iterator from_shifted(icalrecur_iterator_new(rule, shifted));
  return from_shifted ? std::move(from_shifted) : std::move(from_dtstart);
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

// Every occurrence of one event in the range: its own start, or each start its RRULE gives from the
// range's start on, within the file's budget.
void add_occurrences(icalcomponent* event, const std::set<DateTime>& skipped, Range range,
                     const std::string& list_id, const Calendar& local, Budget& budget,
                     std::vector<CalendarEvent>& out) {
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
    if (skipped.contains(start)) return false;
    const auto end = all_day ? local.add_days(start, days) : std::optional<DateTime>(start + length);
    if (!end || !range.overlaps(start, *end)) return false;
    shown.start = start;
    shown.end = *end;
    out.push_back(shown);
    --budget.occurrences;
    return true;
  };

  auto* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
  if (!rrule) {
    emit(*first);
    return;
  }
  // An occurrence that began up to its length before the range still overlaps it; an hour more (a day
  // for dates) covers a change of the clocks in between. Each step before the range is converted too.
  const DateTime earliest =
      range.from - length -
      (all_day ? std::chrono::milliseconds(std::chrono::days(1)) : std::chrono::hours(1));
  const auto start = earliest > *first ? written_like(earliest, dtstart, local) : std::nullopt;
  const Iterator iterator = iterator_from(icalproperty_get_rrule(rrule), dtstart, start);
  if (!iterator) {
    emit(*first);
    return;
  }
  for (int shown_count = 0; shown_count < occurrences_per_event && budget.occurrences > 0 && budget.steps > 0;
       --budget.steps) {
    icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    next.zone = dtstart.zone;
    const auto at = instant_of(next, local);
    if (!at || *at >= range.to) break;
    if (emit(*at)) ++shown_count;
  }
}

}  // namespace

void read_events(const std::string& ics, const std::string& list_id, DateTime from, DateTime to,
                 const Calendar& local, std::vector<CalendarEvent>& out) {
  const auto root = parse(ics, from, to);
  const auto events = components_of(root.get(), ICAL_VEVENT_COMPONENT);
  // Occurrences moved or cancelled by a component of their own (same UID, a RECURRENCE-ID).
  std::map<std::string, std::set<DateTime>> moved;
  for (auto* event : events) {
    if (const auto id = recurrence_id(event, root.get(), local))
      moved[text_or_empty(icalcomponent_get_uid(event))].insert(*id);
  }
  const Range range{from, to};
  Budget budget;
  for (auto* event : events) {
    if (budget.occurrences <= 0 || budget.steps <= 0) break;
    if (cancelled(event)) continue;
    if (recurrence_id(event, root.get(), local)) {
      add_occurrences(event, {}, range, list_id, local, budget, out);
      continue;
    }
    auto skipped = excluded(event, root.get(), local);
    const auto found = moved.find(text_or_empty(icalcomponent_get_uid(event)));
    if (found != moved.end()) skipped.insert(found->second.begin(), found->second.end());
    add_occurrences(event, skipped, range, list_id, local, budget, out);
  }
}

void read_reminders(const std::string& ics, const std::string& list_id, DateTime now, const Calendar& local,
                    std::vector<Reminder>& out) {
  const auto root = parse(ics, now, now);
  int left = reminders_per_file;
  for (auto* todo : components_of(root.get(), ICAL_VTODO_COMPONENT)) {
    if (left == 0) break;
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
    --left;
  }
}

}  // namespace kirova::app::calendars
