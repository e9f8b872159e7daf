// The events and incomplete tasks of one iCalendar file, read with libical: recurrences expanded within a
// range with its recurrence iterator (less the excluded and the moved occurrences), tasks with their due.
#pragma once

#include <string>
#include <vector>

#include "models/homedata/documents.h"

namespace kirova::app::calendars {

using models::Calendar;
using models::CalendarEvent;
using models::DateTime;
using models::Reminder;

// The events (occurrences of recurring ones included) that overlap [from, to). Dates without a time and
// times without a zone are read in `local`.
void read_events(const std::string& ics, const std::string& list_id, DateTime from, DateTime to,
                 const Calendar& local, std::vector<CalendarEvent>& out);
// Every task that is neither completed nor cancelled.
void read_reminders(const std::string& ics, const std::string& list_id, const Calendar& local,
                    std::vector<Reminder>& out);

}  // namespace kirova::app::calendars
