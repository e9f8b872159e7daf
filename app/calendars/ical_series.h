// The occurrences of one event, or of one series of them (a master and the overrides of its instances),
// that overlap a range, within a file's budget.
#pragma once

#include <libical/ical.h>

#include <string>
#include <vector>

#include "models/homedata/documents.h"

namespace kirova::app::calendars {

// A text property's value; libical gives none for a missing one.
inline std::string text_or_empty(const char* text) { return text ? text : ""; }

// One VEVENT and the VCALENDAR holding it, whose VTIMEZONEs its TZIDs name.
struct Item {
  icalcomponent* event = nullptr;
  icalcomponent* calendar = nullptr;
};

struct Range {
  models::DateTime from;
  models::DateTime to;
  bool overlaps(models::DateTime start, models::DateTime end) const {
    if (start == end) return from <= start && start < to;
    return start < to && end > from;
  }
};

// What one file may still give (occurrences) and do (recurrence steps, in the range or not).
struct Budget {
  int occurrences = 0;
  int steps = 0;
  bool spent() const { return occurrences <= 0 || steps <= 0; }
};

// The item as one occurrence, from its own start to its own end: an event without recurrence, or an
// override (whose own RRULE, if it has one, repeats nothing: it stands for the one instance it names).
void add_single(const Item& item, Range range, const std::string& list_id, const models::Calendar& local,
                Budget& budget, std::vector<models::CalendarEvent>& out);

// The master's occurrences: its start and those of each RRULE and RDATE, less its EXDATEs and the instances
// `overrides` (items with a RECURRENCE-ID, shown by add_single) replace; an override with
// RANGE=THISANDFUTURE moves every later occurrence as it moved its own, with its length and texts.
void add_series(const Item& master, const std::vector<Item>& overrides, Range range,
                const std::string& list_id, const models::Calendar& local, Budget& budget,
                std::vector<models::CalendarEvent>& out);

}  // namespace kirova::app::calendars
