// Fuzz target: an iCalendar file read for a week's events and for its tasks, made into the calendar and
// reminders documents the faces read. Every event must overlap the week, and a file gives no more than
// its caps, however its rules and zones are written.
#include <cstdio>
#include <cstdlib>

#include "calendars/ical_read.h"
#include "fuzz_target.h"
#include "models/homedata/documents.h"

namespace {

using namespace kirova;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "ical: %s\n", what);
  std::abort();
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string ics(reinterpret_cast<const char*>(data), size);
  static const models::Calendar local{"Europe/Helsinki", "en_GB", "gregorian"};
  static const auto now = *local.at(2026, 3, 27, 9, 41);
  static const auto from = *local.start_of_day(now);
  static const auto to = *local.add_days(from, models::HomeData::calendar_days);
  const models::DataContext context{now, local, models::DayWords{}};
  const std::vector<models::DataList> lists{{"list", "Home", "#30d158", ""}};

  std::vector<models::CalendarEvent> events;
  app::calendars::read_events(ics, "list", from, to, local, events);
  if (events.size() > static_cast<std::size_t>(app::calendars::occurrences_per_file))
    fault("more events than a file may give");
  for (const auto& event : events) {
    const bool overlaps = event.start == event.end ? from <= event.start && event.start < to
                                                   : event.start < to && event.end > from;
    if (!overlaps) fault("an event outside the range");
  }
  (void)models::HomeData::encode(models::HomeData::calendar(models::Access::granted, events, lists, context));

  std::vector<models::Reminder> reminders;
  app::calendars::read_reminders(ics, "list", now, local, reminders);
  if (reminders.size() > static_cast<std::size_t>(app::calendars::reminders_per_file))
    fault("more reminders than a file may give");
  (void)models::HomeData::encode(
      models::HomeData::reminders(models::Access::granted, reminders, lists, context));
  return 0;
}
