// libical's components turned into the feed's events and reminders. A file libical cannot parse gives
// nothing. Each file's work is bounded: its own time zones are expanded only over the years around the
// range, a recurrence is walked from the range's start rather than its own, and a file gives at most a fixed
// number of occurrences, however dense its rules. libical's own expansion of a component
// (icalcomponent_foreach_recurrence) walks each rule from the series' first start, with no such bound.
//
// The items of one UID are one series: the master with the highest SEQUENCE, and its overrides (a
// RECURRENCE-ID), each replacing the instance it names, or with RANGE=THISANDFUTURE changing every later one.
#include "calendars/ical_read.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "calendars/ical_series.h"
#include "calendars/ical_times.h"
#include "calendars/ical_zones.h"

namespace kirova::app::calendars {
namespace {

// Recurrence steps, in the range or not (excluded, or counted from a rule's own start), per file.
constexpr int steps_per_file = 50'000;

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

int year_of(DateTime instant) {
  return static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(instant)).year());
}

// The file's components, its own time zones cut to the years from `from`'s to `to`'s.
Component parse(const std::string& ics, DateTime from, DateTime to) {
  Component root(icalparser_parse_string(ics.c_str()));
  bound_time_zones(root.get(), year_of(from), year_of(to));
  return root;
}

// The components of one kind, in a calendar or in each of the calendars a file holds one after another.
std::vector<Item> items_of(icalcomponent* root, icalcomponent_kind kind) {
  std::vector<Item> found;
  if (!root) return found;
  const auto add_from = [&](icalcomponent* calendar) {
    for (auto* c = icalcomponent_get_first_component(calendar, kind); c;
         c = icalcomponent_get_next_component(calendar, kind))
      found.push_back({c, calendar});
  };
  if (icalcomponent_isa(root) == kind) found.push_back({root, nullptr});
  add_from(root);
  for (auto* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); calendar;
       calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
    add_from(calendar);
  return found;
}

bool cancelled(const Item& item) { return icalcomponent_get_status(item.event) == ICAL_STATUS_CANCELLED; }

// The RECURRENCE-ID as written (its zone's name and its value), which two versions of one override share.
std::optional<std::string> recurrence_written(const Item& item) {
  auto* p = icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY);
  if (!p) return std::nullopt;
  auto* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
  return text_or_empty(tzid ? icalparameter_get_tzid(tzid) : nullptr) + ":" +
         text_or_empty(icalproperty_get_value_as_string(p));
}

// Of two versions of one item, the newer: the higher SEQUENCE, then the later DTSTAMP, then the later in
// the file.
bool newer(const Item& candidate, const Item& kept) {
  const int a = icalcomponent_get_sequence(candidate.event), b = icalcomponent_get_sequence(kept.event);
  if (a != b) return a > b;
  return icaltime_compare(icalcomponent_get_dtstamp(candidate.event),
                          icalcomponent_get_dtstamp(kept.event)) >= 0;
}

// The items of one UID: the master, and one override per instance named.
struct Series {
  std::optional<Item> master;
  std::map<std::string, Item> overrides;
};

std::vector<Series> series_of(const std::vector<Item>& items) {
  std::vector<Series> series;
  std::map<std::string, std::size_t> by_uid;
  for (const Item& item : items) {
    const std::string uid = text_or_empty(icalcomponent_get_uid(item.event));
    // Items without a UID can't be told apart as versions of one another: each stands alone.
    auto [at, added] = by_uid.try_emplace(uid, series.size());
    if (added || uid.empty()) {
      if (!added) at->second = series.size();
      series.emplace_back();
    }
    Series& group = series[at->second];
    if (const auto written = recurrence_written(item)) {
      auto [kept, fresh] = group.overrides.try_emplace(*written, item);
      if (!fresh && newer(item, kept->second)) kept->second = item;
    } else if (!group.master || newer(item, *group.master)) {
      group.master = item;
    }
  }
  return series;
}

}  // namespace

void read_events(const std::string& ics, const std::string& list_id, DateTime from, DateTime to,
                 const Calendar& local, std::vector<CalendarEvent>& out) {
  const auto root = parse(ics, from, to);
  const Range range{from, to};
  Budget budget{occurrences_per_file, steps_per_file};
  for (const Series& group : series_of(items_of(root.get(), ICAL_VEVENT_COMPONENT))) {
    if (budget.spent()) break;
    std::vector<Item> overrides;
    for (const auto& [written, item] : group.overrides) overrides.push_back(item);
    if (group.master && !cancelled(*group.master)) {
      if (icalcomponent_get_first_property(group.master->event, ICAL_RRULE_PROPERTY) ||
          icalcomponent_get_first_property(group.master->event, ICAL_RDATE_PROPERTY))
        add_series(*group.master, overrides, range, list_id, local, budget, out);
      else
        add_single(*group.master, range, list_id, local, budget, out);
    }
    for (const Item& item : overrides)
      if (!cancelled(item)) add_single(item, range, list_id, local, budget, out);
  }
}

void read_reminders(const std::string& ics, const std::string& list_id, DateTime now, const Calendar& local,
                    std::vector<Reminder>& out) {
  const auto root = parse(ics, now, now);
  int left = reminders_per_file;
  for (const Item& item : items_of(root.get(), ICAL_VTODO_COMPONENT)) {
    if (left == 0) break;
    icalcomponent* todo = item.event;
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
