// The calendar document (today and the next six days with their events, clipped to each day) and the
// reminders document (up to 50 incomplete reminders, overdue first), built from what the store gave.
#include <algorithm>
#include <map>
#include <tuple>

#include "models/homedata/documents.h"

namespace kirova::models {
namespace {

using ListsById = std::map<std::string, const DataList*>;

// The first list wins when two share an id.
ListsById lists_by_id(const std::vector<DataList>& lists) {
  ListsById table;
  for (const auto& list : lists) table.emplace(list.id, &list);
  return table;
}

const DataList* find_list(const ListsById& table, const std::string& id) {
  const auto found = table.find(id);
  return found == table.end() ? nullptr : found->second;
}

bool on_day(const CalendarEvent& event, DateTime day_start, DateTime day_end) {
  if (event.start == event.end) return day_start <= event.start && event.start < day_end;
  return event.start < day_end && event.end > day_start;
}

CalendarJSON::Event event_on_day(const CalendarEvent& event, DateTime day_start, DateTime day_end,
                                 const ListsById& lists, const Calendar& calendar) {
  CalendarJSON::Event shown;
  shown.title = event.title;
  shown.all_day = event.is_all_day;
  shown.location = event.location;
  if (const auto* list = find_list(lists, event.list_id)) {
    shown.calendar = list->title;
    shown.color = list->color;
  }
  if (!event.is_all_day) {
    const DateTime shown_start = std::max(event.start, day_start);
    const DateTime shown_end = std::min(event.end, day_end);
    shown.start = event.start <= day_start ? "00:00" : HomeData::clock(event.start, calendar);
    shown.end = event.end >= day_end ? "24:00" : HomeData::clock(event.end, calendar);
    shown.start_label = HomeData::format(shown_start, "jmm", calendar);
    shown.end_label = HomeData::format(shown_end, "jmm", calendar);
  }
  return shown;
}

// All-day events first, then by start, end and title in code-point order.
bool event_before(const CalendarJSON::Event& a, const CalendarJSON::Event& b) {
  return std::tuple(!a.all_day, a.start, a.end, a.title) < std::tuple(!b.all_day, b.start, b.end, b.title);
}

}  // namespace

CalendarJSON HomeData::calendar(Access status, const std::vector<CalendarEvent>& events,
                                const std::vector<DataList>& lists, const DataContext& context) {
  const auto table = lists_by_id(lists);
  const Calendar& calendar = context.calendar;
  CalendarJSON document;
  document.status = status;
  const auto today_start = calendar.start_of_day(context.now);
  for (int offset = 0; today_start && offset < calendar_days; ++offset) {
    const auto day_start = calendar.add_days(*today_start, offset);
    const auto day_end = day_start ? calendar.add_days(*day_start, 1) : std::nullopt;
    if (!day_start || !day_end) continue;

    CalendarJSON::Day day;
    if (status == Access::granted) {
      for (const auto& event : events) {
        if (on_day(event, *day_start, *day_end))
          day.events.push_back(event_on_day(event, *day_start, *day_end, table, calendar));
      }
      std::stable_sort(day.events.begin(), day.events.end(), event_before);
    }
    const auto parts = calendar.parts(*day_start);
    day.label = calendar.short_weekday_symbol(parts.weekday);
    day.date = parts.day;
    day.day = day_key(*day_start, calendar);
    day.is_today = offset == 0;
    document.days.push_back(std::move(day));
  }
  if (!document.days.empty()) document.today = document.days.front().events;
  return document;
}

RemindersJSON HomeData::reminders(Access status, const std::vector<Reminder>& reminders,
                                  const std::vector<DataList>& lists, const DataContext& context) {
  RemindersJSON document;
  document.status = status;
  if (status != Access::granted) return document;

  const auto table = lists_by_id(lists);
  const Calendar& calendar = context.calendar;
  const DateTime today_start = calendar.start_of_day(context.now).value_or(context.now);

  auto due_day_start = [&](const Reminder& reminder) {
    return calendar.start_of_day(*reminder.due).value_or(*reminder.due);
  };
  auto is_overdue = [&](const Reminder& reminder) {
    return reminder.due_has_time ? *reminder.due < context.now : due_day_start(reminder) < today_start;
  };

  struct Keyed {
    int group;
    DateTime date;
    std::int64_t priority;
    const Reminder* reminder;
  };
  // One far-future instant shared by every undated reminder, so they fall back to priority and title.
  const DateTime far_future{std::chrono::milliseconds(64'092'211'200'000)};  // 4001-01-01
  std::vector<Keyed> keyed;
  keyed.reserve(reminders.size());
  for (const auto& reminder : reminders) {
    const int group = !reminder.due ? 2 : is_overdue(reminder) ? 0 : 1;
    keyed.push_back({group, reminder.due.value_or(far_future),
                     reminder.priority == 0 ? 10 : reminder.priority, &reminder});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.group, a.date, a.priority, a.reminder->title) <
           std::tie(b.group, b.date, b.priority, b.reminder->title);
  });

  const std::size_t kept = std::min(keyed.size(), reminders_limit);
  for (std::size_t i = 0; i < kept; ++i) {
    const Reminder& reminder = *keyed[i].reminder;
    RemindersJSON::Item item;
    item.title = reminder.title;
    if (const auto* list = find_list(table, reminder.list_id)) {
      item.list = list->title;
      item.color = list->color;
    }
    if (reminder.due) {
      const DateTime due = *reminder.due;
      const int due_in = calendar.days_between(today_start, due_day_start(reminder)).value_or(0);
      item.due_in = due_in;
      if (due_in == 0) {
        item.due = context.words.today;
      } else if (due_in == 1) {
        item.due = context.words.tomorrow;
      } else if (due_in == -1) {
        item.due = context.words.yesterday;
      } else if (due_in >= 2 && due_in <= 6) {
        item.due = short_weekday(due, calendar);
      } else {
        item.due = format(due, "dMMM", calendar);
      }
      item.due_date = day_key(due, calendar);
      if (reminder.due_has_time) {
        item.due_time = clock(due, calendar);
        item.due_time_label = format(due, "jmm", calendar);
        item.overdue = due < context.now;
      } else {
        item.overdue = due_in < 0;
      }
    }
    document.items.push_back(std::move(item));
  }
  return document;
}

}  // namespace kirova::models
