// The calendar and reminders documents: both worked examples byte for byte, day clipping at midnight,
// the sort and reminder order, the limits, the date texts in other locales and the encoding's rules.
#include <gtest/gtest.h>

#include "models/homedata/documents.h"
#include "models/homedata/testing/wall_clock.h"

namespace kirova::models {
namespace {

using testing::at;

using testing::london;
const DataList work{"w", "Work", "#0a84ff", "Office"};
const DataList home{"h", "Home", "#30d158", "iCloud"};
const DataList family{"f", "Family", "#ff9f0a", "iCloud"};

DataContext context_at(const Calendar& calendar, DateTime now) { return {now, calendar, DayWords{}}; }
// Wednesday 14 October 2026, 09:41.
DataContext example_context() { return context_at(london, at(london, 2026, 10, 14, 9, 41)); }

CalendarEvent event(std::string title, DateTime start, DateTime end, std::string list,
                    std::string location = "", bool all_day = false) {
  return {std::move(title), start, end, all_day, std::move(list), std::move(location)};
}

std::vector<std::string> titles(const std::vector<CalendarJSON::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.title);
  return out;
}

TEST(CalendarDocument, WorkedExampleByteForByte) {
  const auto& c = london;
  const std::vector<CalendarEvent> events = {
      event("Bins out", at(c, 2026, 10, 14), at(c, 2026, 10, 15), "h", "", true),
      event("Night shift", at(c, 2026, 10, 14, 21), at(c, 2026, 10, 15, 9), "w", "Depot"),
      event("Standup", at(c, 2026, 10, 14, 10), at(c, 2026, 10, 14, 11), "w"),
  };
  const auto document = HomeData::calendar(Access::granted, events, {work, home}, example_context());
  const std::string bins =
      R"({"all_day":true,"calendar":"Home","color":"#30d158","end":"","end_label":"","location":"","start":"",)"
      R"("start_label":"","title":"Bins out"})";
  const std::string standup =
      R"({"all_day":false,"calendar":"Work","color":"#0a84ff","end":"11:00","end_label":"11:00","location":"",)"
      R"("start":"10:00","start_label":"10:00","title":"Standup"})";
  const std::string night_1 =
      R"({"all_day":false,"calendar":"Work","color":"#0a84ff","end":"24:00","end_label":"00:00",)"
      R"("location":"Depot","start":"21:00","start_label":"21:00","title":"Night shift"})";
  const std::string night_2 =
      R"({"all_day":false,"calendar":"Work","color":"#0a84ff","end":"09:00","end_label":"09:00",)"
      R"("location":"Depot","start":"00:00","start_label":"00:00","title":"Night shift"})";
  const std::string day_1 = R"({"date":14,"day":"2026-10-14","events":[)" + bins + "," + standup + "," +
                            night_1 + R"(],"is_today":true,"label":"Wed"})";
  const std::string day_2 =
      R"({"date":15,"day":"2026-10-15","events":[)" + night_2 + R"(],"is_today":false,"label":"Thu"})";
  const std::string rest = R"({"date":16,"day":"2026-10-16","events":[],"is_today":false,"label":"Fri"},)"
                           R"({"date":17,"day":"2026-10-17","events":[],"is_today":false,"label":"Sat"},)"
                           R"({"date":18,"day":"2026-10-18","events":[],"is_today":false,"label":"Sun"},)"
                           R"({"date":19,"day":"2026-10-19","events":[],"is_today":false,"label":"Mon"},)"
                           R"({"date":20,"day":"2026-10-20","events":[],"is_today":false,"label":"Tue"})";
  const std::string expected = R"({"days":[)" + day_1 + "," + day_2 + "," + rest +
                               R"(],"status":"granted","today":[)" + bins + "," + standup + "," + night_1 +
                               "]}";
  EXPECT_EQ(HomeData::encode(document), expected);
  EXPECT_EQ(HomeData::encode(document), HomeData::encode(document));
}

TEST(CalendarDocument, ClipsAtMidnightAndLeavesOutWhatEndsAtADaysStart) {
  const auto& c = london;
  const std::vector<CalendarEvent> events = {
      event("ends at midnight", at(c, 2026, 10, 14, 22), at(c, 2026, 10, 15), "w"),
      event("zero at midnight", at(c, 2026, 10, 15), at(c, 2026, 10, 15), "w"),
      event("whole day timed", at(c, 2026, 10, 16), at(c, 2026, 10, 17), "w"),
  };
  const auto document = HomeData::calendar(Access::granted, events, {work}, example_context());
  ASSERT_EQ(document.days.size(), 7u);
  EXPECT_EQ(titles(document.days[0].events), std::vector<std::string>{"ends at midnight"});
  EXPECT_EQ(document.days[0].events[0].end, "24:00");
  EXPECT_EQ(titles(document.days[1].events), std::vector<std::string>{"zero at midnight"});
  EXPECT_EQ(document.days[1].events[0].start, "00:00");
  ASSERT_EQ(titles(document.days[2].events), std::vector<std::string>{"whole day timed"});
  EXPECT_EQ(document.days[2].events[0].start, "00:00");
  EXPECT_EQ(document.days[2].events[0].end, "24:00");
  EXPECT_TRUE(document.days[3].events.empty());
}

TEST(CalendarDocument, DaysFollowTheCalendarAcrossAClockChange) {
  // 25 October 2026 has 25 hours in London: days are calendar days, not 24-hour periods.
  const auto& c = london;
  const auto now = at(c, 2026, 10, 24, 12);
  const std::vector<CalendarEvent> events = {
      event("late", at(c, 2026, 10, 25, 23, 30), at(c, 2026, 10, 26, 0, 30), "w"),
  };
  const auto document = HomeData::calendar(Access::granted, events, {work}, context_at(c, now));
  EXPECT_EQ(document.days[1].day, "2026-10-25");
  EXPECT_EQ(document.days[2].day, "2026-10-26");
  ASSERT_EQ(document.days[1].events.size(), 1u);
  EXPECT_EQ(document.days[1].events[0].start, "23:30");
  EXPECT_EQ(document.days[1].events[0].end, "24:00");
  ASSERT_EQ(document.days[2].events.size(), 1u);
  EXPECT_EQ(document.days[2].events[0].end, "00:30");
}

TEST(CalendarDocument, SortsAllDayFirstThenStartEndAndTitle) {
  const auto& c = london;
  const auto t = [&](int h, int m = 0) { return at(c, 2026, 10, 14, h, m); };
  const std::vector<CalendarEvent> events = {
      event("b timed", t(10), t(12), "w"),
      event("a timed", t(10), t(12), "w"),
      event("short", t(10), t(11), "w"),
      event("Zed", at(c, 2026, 10, 14), at(c, 2026, 10, 15), "w", "", true),
      event("Alpha", at(c, 2026, 10, 14), at(c, 2026, 10, 15), "w", "", true),
      event("early", t(8, 30), t(9), "nowhere"),
  };
  const auto document = HomeData::calendar(Access::granted, events, {work}, example_context());
  EXPECT_EQ(titles(document.today),
            (std::vector<std::string>{"Alpha", "Zed", "early", "short", "a timed", "b timed"}));
  EXPECT_EQ(document.today[2].calendar, "");
  EXPECT_EQ(document.today[2].color, "");
}

TEST(CalendarDocument, WithoutAccessKeepsSevenEmptyDays) {
  const auto& c = london;
  const std::vector<CalendarEvent> events = {
      event("Standup", at(c, 2026, 10, 14, 10), at(c, 2026, 10, 14, 11), "w")};
  for (auto status : {Access::denied, Access::restricted, Access::not_determined}) {
    const auto document = HomeData::calendar(status, events, {work}, example_context());
    ASSERT_EQ(document.days.size(), 7u);
    EXPECT_EQ(document.days[6].day, "2026-10-20");
    for (const auto& day : document.days) EXPECT_TRUE(day.events.empty());
    EXPECT_TRUE(document.today.empty());
    EXPECT_NE(HomeData::encode(document).find(R"("status":")" + std::string(raw_text(status)) + "\""),
              std::string::npos);
  }
}

TEST(CalendarDocument, FirstListWinsForASharedId) {
  const auto& c = london;
  const DataList other{"w", "Other", "#000000", ""};
  const std::vector<CalendarEvent> events = {
      event("x", at(c, 2026, 10, 14, 10), at(c, 2026, 10, 14, 11), "w")};
  const auto document = HomeData::calendar(Access::granted, events, {work, other}, example_context());
  EXPECT_EQ(document.today.at(0).calendar, "Work");
  EXPECT_EQ(document.today.at(0).color, "#0a84ff");
}

TEST(DateTexts, TwelveHourLocalesAndOtherDigitsStillWriteZeroToNine) {
  struct Case {
    const char* locale;
    const char* zone;
    const char* jmm;    // 16:05 written with "jmm"
    const char* label;  // the short weekday of Wednesday 14 October 2026
  };
  const Case cases[] = {
      {"en_US", "America/New_York", "4:05\u202fPM", "Wed"},
      {"en_GB", "Europe/London", "16:05", "Wed"},
      {"de_DE", "Europe/Berlin", "16:05", "Mi."},
      {"ar_EG", "Africa/Cairo", "4:05 \u0645", "\u0627\u0644\u0623\u0631\u0628\u0639\u0627\u0621"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.locale);
    const Calendar c{test.zone, test.locale, "gregorian"};
    const auto when = at(c, 2026, 10, 14, 16, 5);
    EXPECT_EQ(HomeData::format(when, "jmm", c), test.jmm);
    EXPECT_EQ(HomeData::clock(when, c), "16:05");
    EXPECT_EQ(HomeData::short_weekday(when, c), test.label);
    EXPECT_EQ(day_key(when, c), "2026-10-14");
    const auto document =
        HomeData::calendar(Access::granted, {event("x", when, when + std::chrono::hours(1), "w")}, {work},
                           context_at(c, at(c, 2026, 10, 14, 9)));
    EXPECT_EQ(document.today.at(0).start, "16:05");
    EXPECT_EQ(document.today.at(0).start_label, test.jmm);
  }
}

// The desktop's 12/24-hour choice wins over the locale's habit in every time a face shows: event labels,
// reminder times and the hourly weather labels, in the locale's own words.
TEST(DateTexts, TheDesktopsHourCycleAndLocaleAsTheClockHasThem) {
  struct Case {
    const char* locale;
    HourCycle cycle;
    const char* jmm;  // 16:05 written with "jmm"
    const char* j;    // 16:05 written with "j"
    const char* due;  // 24 October written with "dMMM"
  };
  const Case cases[] = {
      {"en_US", HourCycle::zero_to_twenty_three, "16:05", "16", "Oct 24"},
      {"en_US", HourCycle::one_to_twelve, "4:05\u202fPM", "4\u202fPM", "Oct 24"},
      {"en_GB", HourCycle::one_to_twelve, "4:05\u202fpm", "4\u202fpm", "24 Oct"},
      {"de_DE", HourCycle::zero_to_twenty_three, "16:05", "16 Uhr", "24. Okt."},
      {"fr_FR", HourCycle::zero_to_twenty_three, "16:05", "16 h", "24 oct."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.locale) + (is_twelve_hour(test.cycle) ? " 12h" : " 24h"));
    Calendar c = Calendar::current_in(Locale{test.locale, test.cycle});
    EXPECT_EQ(c.locale, test.locale);
    c.time_zone = "Europe/London";
    const auto when = at(c, 2026, 10, 14, 16, 5);
    EXPECT_EQ(HomeData::format(when, "jmm", c), test.jmm);
    EXPECT_EQ(HomeData::format(when, "j", c), test.j);

    const auto calendar =
        HomeData::calendar(Access::granted, {event("x", when, when + std::chrono::hours(1), "w")}, {work},
                           context_at(c, at(c, 2026, 10, 14, 9)));
    EXPECT_EQ(calendar.today.at(0).start_label, test.jmm);
    const auto reminders =
        HomeData::reminders(Access::granted, {{"Call", at(c, 2026, 10, 24, 16, 5), true, "w", 0}}, {work},
                            context_at(c, at(c, 2026, 10, 14, 9)));
    EXPECT_EQ(reminders.items.at(0).due_time_label, test.jmm);
    EXPECT_EQ(reminders.items.at(0).due, test.due);
  }
}

Reminder reminder(std::string title, std::optional<DateTime> due, bool has_time, std::string list,
                  std::int64_t priority = 0) {
  return {std::move(title), due, has_time, std::move(list), priority};
}

TEST(RemindersDocument, WorkedExampleByteForByte) {
  const auto& c = london;
  const std::vector<Reminder> reminders = {
      reminder("Buy milk", at(c, 2026, 10, 13), false, "f", 0),
      reminder("Call back", at(c, 2026, 10, 14, 18), true, "h", 1),
      reminder("Order beans", std::nullopt, false, "h"),
  };
  const auto document = HomeData::reminders(Access::granted, reminders, {home, family}, example_context());
  const std::string expected =
      R"({"items":[)"
      R"({"color":"#ff9f0a","due":"Yesterday","due_date":"2026-10-13","due_in":-1,"due_time":"","due_time_label":"",)"
      R"("list":"Family","overdue":true,"title":"Buy milk"},)"
      R"({"color":"#30d158","due":"Today","due_date":"2026-10-14","due_in":0,"due_time":"18:00",)"
      R"("due_time_label":"18:00","list":"Home","overdue":false,"title":"Call back"},)"
      R"({"color":"#30d158","due":"","due_date":"","due_time":"","due_time_label":"","list":"Home",)"
      R"("overdue":false,"title":"Order beans"})"
      R"(],"status":"granted"})";
  EXPECT_EQ(HomeData::encode(document), expected);
}

TEST(RemindersDocument, OrdersOverdueFirstThenByDateThenPriorityAndTitle) {
  const auto& c = london;
  const std::vector<Reminder> reminders = {
      reminder("undated none", std::nullopt, false, "h", 0),
      reminder("undated nine", std::nullopt, false, "h", 9),
      reminder("undated one b", std::nullopt, false, "h", 1),
      reminder("undated one a", std::nullopt, false, "h", 1),
      reminder("today day-only", at(c, 2026, 10, 14), false, "h"),
      reminder("8 o'clock today", at(c, 2026, 10, 14, 8), true, "h"),
      reminder("last week", at(c, 2026, 10, 7, 12), true, "h"),
      reminder("tomorrow", at(c, 2026, 10, 15, 7), true, "h"),
  };
  const auto document = HomeData::reminders(Access::granted, reminders, {home}, example_context());
  std::vector<std::string> order;
  for (const auto& item : document.items) order.push_back(item.title);
  EXPECT_EQ(order,
            (std::vector<std::string>{"last week", "8 o'clock today", "today day-only", "tomorrow",
                                      "undated one a", "undated one b", "undated nine", "undated none"}));
  const auto& eight = document.items[1];
  EXPECT_TRUE(eight.overdue);
  EXPECT_EQ(eight.due_in, 0);
  EXPECT_EQ(eight.due, "Today");
  EXPECT_FALSE(document.items[2].overdue) << "a day-only reminder due today is not overdue";
  EXPECT_EQ(document.items[3].due, "Tomorrow");
}

TEST(RemindersDocument, DueWordsByDistance) {
  const auto& c = london;
  struct Case {
    int day;  // of October 2026; today is the 14th
    const char* due;
    int due_in;
  };
  const Case cases[] = {
      {20, "Tue", 6}, {21, "21 Oct", 7}, {12, "12 Oct", -2}, {16, "Fri", 2}, {13, "Yesterday", -1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.day);
    const auto document =
        HomeData::reminders(Access::granted, {reminder("r", at(c, 2026, 10, test.day, 12), true, "h")},
                            {home}, example_context());
    ASSERT_EQ(document.items.size(), 1u);
    EXPECT_EQ(document.items[0].due, test.due);
    EXPECT_EQ(document.items[0].due_in, test.due_in);
  }
}

TEST(RemindersDocument, KeepsFiftyAndNoneWithoutAccess) {
  const auto& c = london;
  std::vector<Reminder> many;
  for (int i = 0; i < 60; ++i) {
    many.push_back(
        reminder("r" + std::to_string(100 + i), at(c, 2026, 11, 1) + std::chrono::minutes(i), true, "h"));
  }
  const auto document = HomeData::reminders(Access::granted, many, {home}, example_context());
  ASSERT_EQ(document.items.size(), 50u);
  EXPECT_EQ(document.items.back().title, "r149");
  const auto denied = HomeData::reminders(Access::denied, many, {home}, example_context());
  EXPECT_TRUE(denied.items.empty());
  EXPECT_EQ(HomeData::encode(denied), R"({"items":[],"status":"denied"})");
}

TEST(Encoding, EscapesOnlyWhatJsonRequires) {
  RemindersJSON document;
  document.status = Access::not_determined;
  document.items.push_back({"a/b \"q\" \\ \n\u00e9", "", "", "", "", -3, false, "", ""});
  EXPECT_EQ(
      HomeData::encode(document),
      "{\"items\":[{\"color\":\"\",\"due\":\"\",\"due_date\":\"\",\"due_in\":-3,\"due_time\":\"\","
      "\"due_time_label\":\"\",\"list\":\"\",\"overdue\":false,\"title\":\"a/b \\\"q\\\" \\\\ \\n\u00e9\"}],"
      "\"status\":\"not_determined\"}");
  EXPECT_EQ(access_from_text("not_determined"), Access::not_determined);
  EXPECT_EQ(access_from_text("notDetermined"), std::nullopt);
}

}  // namespace
}  // namespace kirova::models
