// The events and incomplete tasks of one iCalendar file, read with libical: recurrences expanded within a
// range with its recurrence iterator (less the excluded and the moved occurrences), tasks with their due.
// A file's work and output are bounded, whatever it holds.
#pragma once

#include <string>
#include <vector>

#include "models/homedata/documents.h"

namespace kirova::app::calendars {

using models::Calendar;
using models::CalendarEvent;
using models::DateTime;
using models::Reminder;

// Far more than a week on a television can show, even of a rule that repeats every second.
inline constexpr int occurrences_per_event = 500;
inline constexpr int occurrences_per_file = 1'000;
inline constexpr int reminders_per_file = 1'000;

// The events (occurrences of recurring ones included) that overlap [from, to). Dates without a time and
// times without a zone are read in `local`.
void read_events(const std::string& ics, const std::string& list_id, DateTime from, DateTime to,
                 const Calendar& local, std::vector<CalendarEvent>& out);
// Every task that is neither completed nor cancelled; the file's time zones are read for the years
// around `now`.
void read_reminders(const std::string& ics, const std::string& list_id, DateTime now, const Calendar& local,
                    std::vector<Reminder>& out);

}  // namespace kirova::app::calendars
