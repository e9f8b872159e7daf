// The time zones an iCalendar file defines, cut to the years a reader looks at, so that libical expands
// their changes only over those years; a zone that changes more often than any real one is dropped.
#pragma once

#include <libical/ical.h>

#include <memory>

namespace kirova::app::calendars {

struct RecurrenceIteratorFree {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using RecurrenceIterator = std::unique_ptr<icalrecur_iterator, RecurrenceIteratorFree>;

// Cuts every VTIMEZONE of `root` (a calendar, or a root holding calendars) to the years from `first_year`
// to `last_year`. A zone that can't be cut within a fixed amount of work is removed, so the times that name
// it read as the local wall clock's.
void bound_time_zones(icalcomponent* root, int first_year, int last_year);

}  // namespace kirova::app::calendars
