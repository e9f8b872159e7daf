// A series is walked near the range only: each rule from the first occurrence that can still overlap it,
// its extra dates (RDATE) as they come, and the instances its overrides name matched in the series' own
// terms (a date for a series of dates, however the override writes it).
#include "calendars/ical_series.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "calendars/ical_read.h"
#include "calendars/ical_times.h"
#include "calendars/ical_zones.h"

namespace kirova::app::calendars {
namespace {

using models::Calendar;
using models::CalendarEvent;
using models::DateTime;
using Length = std::chrono::milliseconds;

// An item's start and end as written: DTSTART, then DTEND (which wins over a DURATION written beside it,
// though the two together are invalid), else DURATION; without either a dated event lasts its day and a
// timed one takes no time.
struct Shape {
  icaltimetype start;
  DateTime first;
  bool all_day = false;
  int days = 0;  // how many calendar days a dated event spans
  Length length{};
};

std::optional<Shape> shape_of(const Item& item, const Calendar& local) {
  auto* dtstart = icalcomponent_get_first_property(item.event, ICAL_DTSTART_PROPERTY);
  if (!dtstart) return std::nullopt;
  Shape shape;
  shape.start = zoned(icalproperty_get_dtstart(dtstart), dtstart, item.calendar);
  const auto first = instant_of(shape.start, local);
  if (!first) return std::nullopt;
  shape.first = *first;
  shape.all_day = shape.start.is_date;
  std::optional<DateTime> end;
  if (auto* dtend = icalcomponent_get_first_property(item.event, ICAL_DTEND_PROPERTY)) {
    end = instant_of(zoned(icalproperty_get_dtend(dtend), dtend, item.calendar), local);
  } else if (auto* duration = icalcomponent_get_first_property(item.event, ICAL_DURATION_PROPERTY)) {
    end = instant_of(icaltime_add(shape.start, icalproperty_get_duration(duration)), local);
  }
  if (!end || *end < shape.first) end = shape.all_day ? local.add_days(shape.first, 1) : shape.first;
  if (!end) return std::nullopt;
  shape.days = shape.all_day ? local.days_between(shape.first, *end).value_or(1) : 0;
  shape.length = *end - shape.first;
  return shape;
}

// A time an EXDATE or RECURRENCE-ID names, in the series' terms: for a series of dates the date it is
// written with (Outlook and Exchange write those as midnight in a zone, or in UTC), else its instant.
std::optional<DateTime> instance_named(icaltimetype time, icalproperty* property, icalcomponent* calendar,
                                       bool dates, const Calendar& local) {
  if (icaltime_is_null_time(time)) return std::nullopt;
  if (dates) return local.at(time.year, time.month, time.day);
  return instant_of(zoned(time, property, calendar), local);
}

// An override that changes every later instance (RANGE=THISANDFUTURE): from the instance it names, each
// occurrence moves as that one moved and takes the override's length and texts.
struct LaterChange {
  DateTime from;
  Shape shape;
  icalcomponent* event;
};

// A rule's occurrences from the first at or after `start`, in the rule's own terms. libical moves a daily
// or coarser rule there itself; it misplaces finer ones, which start instead from their first occurrence
// moved on by whole intervals, giving the same occurrences. A counted rule is walked from its start.
RecurrenceIterator iterator_from(const icalrecurrencetype& rule, icaltimetype dtstart,
                                 std::optional<icaltimetype> start) {
  RecurrenceIterator from_dtstart(icalrecur_iterator_new(rule, dtstart));
  if (!from_dtstart || !start || rule.count > 0 || icaltime_compare(*start, dtstart) <= 0)
    return from_dtstart;
  if (rule.freq >= ICAL_DAILY_RECURRENCE) {
    if (icalrecur_iterator_set_start(from_dtstart.get(), *start)) return from_dtstart;
    return RecurrenceIterator(icalrecur_iterator_new(rule, dtstart));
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
  RecurrenceIterator from_shifted(icalrecur_iterator_new(rule, shifted));
  return from_shifted ? std::move(from_shifted) : std::move(from_dtstart);
}

// The starts in [earliest, until) of every RRULE, and each RDATE with the length of its PERIOD if it has
// one, and the series' own start. Of each rule, occurrences_per_event after `counted` are kept.
std::map<DateTime, std::optional<Length>> starts_of(const Item& master, const Shape& shape, DateTime earliest,
                                                    DateTime counted, DateTime until, const Calendar& local,
                                                    Budget& budget) {
  std::map<DateTime, std::optional<Length>> starts;
  starts.emplace(shape.first, std::nullopt);
  const auto walk_from = earliest > shape.first ? written_like(earliest, shape.start, local) : std::nullopt;
  for (auto* p = icalcomponent_get_first_property(master.event, ICAL_RRULE_PROPERTY); p && budget.steps > 0;
       p = icalcomponent_get_next_property(master.event, ICAL_RRULE_PROPERTY)) {
    const RecurrenceIterator iterator = iterator_from(icalproperty_get_rrule(p), shape.start, walk_from);
    if (!iterator) continue;
    for (int kept = 0; kept < occurrences_per_event && budget.steps > 0; --budget.steps) {
      icaltimetype next = icalrecur_iterator_next(iterator.get());
      if (icaltime_is_null_time(next)) break;
      next.zone = shape.start.zone;
      const auto at = instant_of(next, local);
      if (!at || *at >= until) break;
      if (*at >= earliest && starts.emplace(*at, std::nullopt).second && *at > counted) ++kept;
    }
  }
  for (auto* p = icalcomponent_get_first_property(master.event, ICAL_RDATE_PROPERTY); p && budget.steps > 0;
       p = icalcomponent_get_next_property(master.event, ICAL_RDATE_PROPERTY), --budget.steps) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    if (!icaltime_is_null_time(value.time)) {
      if (const auto at = instant_of(zoned(value.time, p, master.calendar), local))
        starts.emplace(*at, std::nullopt);
      continue;
    }
    const icaltimetype from = zoned(value.period.start, p, master.calendar);
    const icaltimetype to = icaltime_is_null_time(value.period.end)
                                ? icaltime_add(from, value.period.duration)
                                : zoned(value.period.end, p, master.calendar);
    const auto start = instant_of(from, local), end = instant_of(to, local);
    if (start && end && *end >= *start) starts[*start] = *end - *start;
  }
  return starts;
}

}  // namespace

void add_single(const Item& item, Range range, const std::string& list_id, const Calendar& local,
                Budget& budget, std::vector<CalendarEvent>& out) {
  const auto shape = shape_of(item, local);
  if (!shape || budget.occurrences <= 0) return;
  const DateTime end = shape->first + shape->length;
  if (!range.overlaps(shape->first, end)) return;
  out.push_back({text_or_empty(icalcomponent_get_summary(item.event)), shape->first, end, shape->all_day,
                 list_id, text_or_empty(icalcomponent_get_location(item.event))});
  --budget.occurrences;
}

void add_series(const Item& master, const std::vector<Item>& overrides, Range range,
                const std::string& list_id, const Calendar& local, Budget& budget,
                std::vector<CalendarEvent>& out) {
  const auto shape = shape_of(master, local);
  if (!shape) return;
  std::set<DateTime> skipped;
  for (auto* p = icalcomponent_get_first_property(master.event, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(master.event, ICAL_EXDATE_PROPERTY)) {
    if (const auto at = instance_named(icalproperty_get_exdate(p), p, master.calendar, shape->all_day, local))
      skipped.insert(*at);
  }
  std::vector<LaterChange> later;
  for (const Item& item : overrides) {
    auto* p = icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY);
    const auto named =
        p ? instance_named(icalproperty_get_recurrenceid(p), p, item.calendar, shape->all_day, local)
          : std::nullopt;
    if (!named) continue;
    skipped.insert(*named);
    auto* range_parameter = icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER);
    const auto changed = shape_of(item, local);
    if (range_parameter && icalparameter_get_range(range_parameter) == ICAL_RANGE_THISANDFUTURE && changed &&
        icalcomponent_get_status(item.event) != ICAL_STATUS_CANCELLED)
      later.push_back({*named, *changed, item.event});
  }
  std::ranges::sort(later, {}, &LaterChange::from);

  // An occurrence that began up to its length before the range still overlaps it (as one moved by a later
  // change does); an hour more (a day for dates) covers a change of the clocks in between.
  Length longest = shape->length, ahead{}, behind{};
  for (const auto& change : later) {
    longest = std::max(longest, change.shape.length);
    const Length moved = change.shape.first - change.from;
    ahead = std::max(ahead, moved);
    behind = std::max(behind, -moved);
  }
  const Length slack = shape->all_day ? Length(std::chrono::days(1)) : Length(std::chrono::hours(1));
  const DateTime earliest = range.from - longest - ahead;
  const auto starts =
      starts_of(master, *shape, earliest - slack, earliest, range.to + behind + slack, local, budget);

  CalendarEvent shown{text_or_empty(icalcomponent_get_summary(master.event)), {}, {}, shape->all_day, list_id,
                      text_or_empty(icalcomponent_get_location(master.event))};
  int shown_count = 0;
  for (const auto& [at, own_length] : starts) {
    if (budget.occurrences <= 0 || shown_count >= occurrences_per_event) break;
    if (skipped.contains(at)) continue;
    const LaterChange* change = nullptr;
    for (const auto& candidate : later)
      if (candidate.from <= at) change = &candidate;
    std::optional<DateTime> start = at, end;
    CalendarEvent occurrence = shown;
    if (change) {
      occurrence.title = text_or_empty(icalcomponent_get_summary(change->event));
      occurrence.location = text_or_empty(icalcomponent_get_location(change->event));
      if (shape->all_day) {
        start = local.add_days(at, local.days_between(change->from, change->shape.first).value_or(0));
        end = start ? local.add_days(*start, change->shape.all_day ? change->shape.days : 1) : std::nullopt;
      } else {
        start = at + (change->shape.first - change->from);
        end = *start + change->shape.length;
      }
    } else {
      end = shape->all_day ? local.add_days(at, shape->days)
                           : std::optional<DateTime>(at + own_length.value_or(shape->length));
    }
    if (!start || !end || !range.overlaps(*start, *end)) continue;
    occurrence.start = *start;
    occurrence.end = *end;
    out.push_back(std::move(occurrence));
    --budget.occurrences;
    ++shown_count;
  }
}

}  // namespace kirova::app::calendars
