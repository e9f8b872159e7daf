// The iCalendar reader against libical's own full walk of each rule, and on files whose rules or zones
// would otherwise expand without bound: the window's occurrences, within the per-event and per-file caps.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <fmt/format.h>

#include "calendars/ical_read.h"
#include "models/homedata/testing/wall_clock.h"

namespace kirova::app::calendars {
namespace {

using models::testing::at;
using namespace std::chrono_literals;

const models::Calendar& here = models::testing::london;

std::string calendar_of(const std::string& inside) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:test\r\n" + inside + "END:VCALENDAR\r\n";
}

std::string event(const std::string& start, const std::string& rule, const std::string& more = "") {
  return fmt::format(
      "BEGIN:VEVENT\r\nUID:e\r\nDTSTART{}\r\nDURATION:PT90M\r\nRRULE:{}\r\n{}SUMMARY:x\r\nEND:VEVENT\r\n",
      start, rule, more);
}

// Helsinki's rules as calendar programs write them, from 1970.
const std::string helsinki_zone =
    "BEGIN:VTIMEZONE\r\nTZID:Office\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0300\r\nTZNAME:EEST\r\nDTSTART:19700329T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0200\r\nTZNAME:EET\r\nDTSTART:19701025T040000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

std::vector<models::DateTime> starts(const std::string& ics, models::DateTime from, models::DateTime to) {
  std::vector<CalendarEvent> events;
  read_events(ics, "list", from, to, here, events);
  std::vector<models::DateTime> found;
  for (const auto& e : events) found.push_back(e.start);
  std::sort(found.begin(), found.end());
  return found;
}

// libical's walk of the rule from its own start, kept where an occurrence of 90 minutes overlaps the range.
std::vector<models::DateTime> walked(const std::string& dtstart, const std::string& rule, const char* zone,
                                     models::DateTime from, models::DateTime to) {
  icaltimetype first = icaltime_from_string(dtstart.c_str());
  if (zone) first.zone = icaltimezone_get_builtin_timezone(zone);
  icalrecur_iterator* iterator = icalrecur_iterator_new(icalrecurrencetype_from_string(rule.c_str()), first);
  std::vector<models::DateTime> found;
  for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next);
       next = icalrecur_iterator_next(iterator)) {
    next.zone = first.zone;
    models::DateTime start;
    if (next.zone || icaltime_is_utc(next)) {
      const auto* in = next.zone ? next.zone : icaltimezone_get_utc_timezone();
      start = models::DateTime(std::chrono::seconds(icaltime_as_timet_with_zone(next, in)));
    } else {
      start = at(here, next.year, next.month, next.day, next.hour, next.minute, next.second);
    }
    if (start >= to) break;
    if (start + 90min > from) found.push_back(start);
  }
  icalrecur_iterator_free(iterator);
  return found;
}

TEST(IcalRead, StartsEachRuleAtTheRangeWithTheOccurrencesOfAFullWalk) {
  // The range holds London's change of the clocks (29 March 2026).
  const auto from = at(here, 2026, 3, 26, 0, 30);
  const auto to = at(here, 2026, 4, 2);
  struct Rule {
    const char* text;
    bool finer_than_daily;
  };
  const Rule rules[] = {
      {"FREQ=DAILY;INTERVAL=3", false},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", false},
      {"FREQ=MONTHLY;BYDAY=-1FR", false},
      {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", false},
      {"FREQ=HOURLY;INTERVAL=5", true},
      {"FREQ=MINUTELY;INTERVAL=97", true},
      {"FREQ=SECONDLY;INTERVAL=86399", true},
      {"FREQ=HOURLY;INTERVAL=3;BYHOUR=9,12,15", true},
      {"FREQ=MINUTELY;INTERVAL=30;BYDAY=TU,FR;BYHOUR=9", true},
      {"FREQ=DAILY;UNTIL=20260328T000000Z", false},
      {"FREQ=WEEKLY;COUNT=120", false},
      {"FREQ=DAILY;BYHOUR=0,23", false},
  };
  struct Written {
    const char* property;  // what follows DTSTART
    const char* zone;
  };
  const Written forms[] = {{":20240105T231500", nullptr},
                           {":20240105T231500Z", nullptr},
                           {";TZID=Europe/Helsinki:20240105T231500", "Europe/Helsinki"}};
  for (const auto& [rule, finer_than_daily] : rules) {
    for (const auto& form : forms) {
      // libical's own walk of a rule finer than daily in a zone with summer time moves on by an hour at
      // each spring gap an occurrence falls in; the reader keeps the rule's phase (the next test).
      if (finer_than_daily && form.zone) continue;
      SCOPED_TRACE(fmt::format("{} DTSTART{}", rule, form.property));
      const std::string value = std::string(form.property).substr(std::string(form.property).rfind(':') + 1);
      EXPECT_EQ(starts(calendar_of(event(form.property, rule)), from, to),
                walked(value, rule, form.zone, from, to));
    }
  }
}

TEST(IcalRead, AFinerRuleInAZoneKeepsWholeIntervalsFromItsStartOnTheWallClock) {
  const models::Calendar helsinki{"Europe/Helsinki", "en_GB", "gregorian"};
  const auto found =
      starts(calendar_of(event(";TZID=Europe/Helsinki:20240105T231500", "FREQ=MINUTELY;INTERVAL=97")),
             at(helsinki, 2026, 3, 26, 2), at(helsinki, 2026, 3, 26, 5));
  // 1,166,522 minutes (12,026 intervals) after the start on the wall clock is 01:17 on 26 March.
  const std::vector<models::DateTime> expected = {
      at(helsinki, 2026, 3, 26, 1, 17), at(helsinki, 2026, 3, 26, 2, 54), at(helsinki, 2026, 3, 26, 4, 31)};
  EXPECT_EQ(found, expected);
}

TEST(IcalRead, ReadsAFileZoneAcrossItsChangesOfTheClocks) {
  const std::string ics = calendar_of(helsinki_zone + event(";TZID=Office:20250101T090000", "FREQ=DAILY"));
  const auto found = starts(ics, at(here, 2026, 3, 28), at(here, 2026, 3, 30));
  // 09:00 in Helsinki is 07:00 UTC in winter and 06:00 UTC from 29 March.
  const std::vector<models::DateTime> expected = {at(here, 2026, 3, 28, 7), at(here, 2026, 3, 29, 7)};
  EXPECT_EQ(found, expected);

  std::vector<Reminder> reminders;
  read_reminders(
      calendar_of(helsinki_zone + "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:t\r\nDUE;TZID=Office:20260710T180000\r\n"
                                  "END:VTODO\r\n"),
      "list", at(here, 2026, 7, 1), here, reminders);
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].due, at(here, 2026, 7, 10, 16));  // EEST is 3 hours ahead of UTC, London's BST 1
}

TEST(IcalRead, DropsAZoneThatChangesMoreOftenThanAnyRealOne) {
  // Expanded from 1970 such a zone would take gigabytes; dropped, its times read as the local clock's.
  for (const char* frequency : {"DAILY", "HOURLY", "MINUTELY", "SECONDLY"}) {
    SCOPED_TRACE(frequency);
    const std::string zone = fmt::format(
        "BEGIN:VTIMEZONE\r\nTZID:Bad\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nRRULE:FREQ={}\r\n"
        "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
        frequency);
    const std::string ics = calendar_of(
        zone + "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Bad:20260329T100000\r\nSUMMARY:x\r\nEND:VEVENT\r\n");
    const std::vector<models::DateTime> expected = {at(here, 2026, 3, 29, 10)};
    EXPECT_EQ(starts(ics, at(here, 2026, 3, 26), at(here, 2026, 4, 2)), expected);
  }
}

TEST(IcalRead, BoundsTheOccurrencesOfDenseAndLongRules) {
  const auto from = at(here, 2026, 3, 26);
  const auto to = at(here, 2026, 4, 2);
  // Every second from two years before: the range's own seconds, up to the cap, from its start.
  const auto secondly = starts(calendar_of(event(":20240328T100000", "FREQ=SECONDLY")), from, to);
  ASSERT_EQ(secondly.size(), static_cast<std::size_t>(occurrences_per_event));
  EXPECT_EQ(secondly.front(), from - 90min + 1s);

  // Daily from 2018, each lasting until 2026: every occurrence overlaps the range, up to the cap.
  const auto long_daily =
      starts(calendar_of("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20180524T100000Z\r\n"
                         "DTEND:20260101T100000Z\r\nRRULE:FREQ=DAILY\r\nSUMMARY:x\r\nEND:VEVENT\r\n"),
             at(here, 2026, 1, 1), at(here, 2026, 1, 8));
  EXPECT_EQ(long_daily.size(), static_cast<std::size_t>(occurrences_per_event));

  // Many dense events: the file as a whole stops at its cap.
  std::string many;
  for (int i = 0; i < 20; ++i)
    many += fmt::format(
        "BEGIN:VEVENT\r\nUID:{}\r\nDTSTART:20260301T000000\r\nRRULE:FREQ=MINUTELY\r\nSUMMARY:m\r\n"
        "END:VEVENT\r\n",
        i);
  EXPECT_EQ(starts(calendar_of(many), from, to).size(), static_cast<std::size_t>(occurrences_per_file));
}

}  // namespace
}  // namespace kirova::app::calendars
