// Pattern parsing, compiling and writing of clock formats, with fixed dates and times of day.
#include "clock/format.h"

#include <gtest/gtest.h>

#include <functional>

namespace kirova::clock {
namespace {

using namespace std::chrono;

constexpr year_month_day WED_15_OCT{year{2025}, October, day{15}};

std::uint32_t at(unsigned hour, unsigned minute) { return hour * 3600 + minute * 60; }

ClockFormat compiled(DateTimeFormat format) {
  auto result = ClockFormat::compile(std::move(format));
  if (!result) {
    ADD_FAILURE() << result.error().to_string();
    return ClockFormat::default_format();
  }
  return std::move(*result);
}

ClockFormat with_time_pattern(std::string pattern) {
  DateTimeFormat format = english_names();
  format.time_pattern = std::move(pattern);
  return compiled(std::move(format));
}

ClockFormat with_date_pattern(std::string pattern) {
  DateTimeFormat format = english_names();
  format.date_pattern = std::move(pattern);
  return compiled(std::move(format));
}

TEST(ParsePattern, LiteralsMergeAndFieldsCarryTheirFlags) {
  auto items = parse_pattern("time", "HH 'h' mm");
  ASSERT_TRUE(items);
  const std::vector<Item> expected{FieldItem{Field::Hour, true, 'H'}, Literal{" h "},
                                   FieldItem{Field::Minute, true}};
  EXPECT_EQ(*items, expected);

  items = parse_pattern("date", "cccc d. LLLL yy");
  ASSERT_TRUE(items);
  const std::vector<Item> date{
      FieldItem{Field::Weekday, true},   Literal{" "}, FieldItem{Field::Day, false}, Literal{". "},
      FieldItem{Field::MonthName, true}, Literal{" "}, FieldItem{Field::Year, true}};
  EXPECT_EQ(*items, date);

  items = parse_pattern("date", "");
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

TEST(ParsePattern, QuotesAndNonAsciiAreLiteral) {
  struct Case {
    std::string pattern;
    std::string literal;
  };
  const Case cases[] = {
      {"''", "'"},
      {"'o''clock'", "o'clock"},
      {"'it''s' ''", "it's '"},
      {"12.-, ", "12.-, "},
      {"\xc3\xa9 \xe2\x80\xaf", "\xc3\xa9 \xe2\x80\xaf"},  // letters beyond ASCII and their spaces
      {"'\xc3\xa9t\xc3\xa9'", "\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    auto items = parse_pattern("date", c.pattern);
    ASSERT_TRUE(items) << c.pattern << ": " << items.error().to_string();
    ASSERT_EQ(items->size(), 1u) << c.pattern;
    EXPECT_EQ(std::get<Literal>(items->front()).text, c.literal) << c.pattern;
  }
}

TEST(ParsePattern, MalformedPatternsAreRefusedWithTheirMessage) {
  struct Case {
    std::string name;
    std::string pattern;
    std::string message;
  };
  const Case cases[] = {
      {"date", "EEE d MMMM", R"(date pattern "EEE d MMMM": "EEE" isn't supported)"},
      {"date", "EEEEE d", R"(date pattern "EEEEE d": "EEEEE" isn't supported)"},
      {"date", "d MMM", R"(date pattern "d MMM": "MMM" isn't supported)"},
      {"date", "ddd", R"(date pattern "ddd": "ddd" isn't supported)"},
      {"time", "HHH:mm", R"(time pattern "HHH:mm": "HHH" isn't supported)"},
      {"time", "HH:mm:ss", R"(time pattern "HH:mm:ss": "ss" isn't supported)"},
      {"time", "HH:mmm", R"(time pattern "HH:mmm": "mmm" isn't supported)"},
      {"date", "d 'x' Q", R"(date pattern "d 'x' Q": "Q" isn't supported)"},
      {"time", "HH 'h", R"(time pattern "HH 'h": a quote isn't closed)"},
      {"time", "HH'", R"(time pattern "HH'": a quote isn't closed)"},
      {"time", "'it''s", R"(time pattern "'it''s": a quote isn't closed)"},
      {"time", "'''", R"(time pattern "'''": a quote isn't closed)"},
      // The first problem from the left wins.
      {"time", "zz 'open", R"(time pattern "zz 'open": "zz" isn't supported)"},
      {"time", "'open zz", R"(time pattern "'open zz": a quote isn't closed)"},
  };
  for (const Case& c : cases) {
    auto items = parse_pattern(c.name, c.pattern);
    ASSERT_FALSE(items) << c.pattern;
    EXPECT_EQ(items.error().to_string(), c.message);
  }
}

TEST(ParsePattern, NeverCrashesOnArbitraryBytes) {
  // Every short string over a small alphabet of pattern characters, quotes and broken UTF-8.
  const std::string alphabet = "'Hhkm a\xe2\x80\xaf\xff";
  std::vector<std::string> patterns{""};
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> longer;
    for (const auto& p : patterns) {
      for (char c : alphabet) longer.push_back(p + c);
    }
    for (const auto& p : longer) {
      auto items = parse_pattern("time", p);
      if (!items) {
        EXPECT_TRUE(items.error().to_string().starts_with("time pattern \"" + p + "\": ")) << p;
      }
    }
    patterns = std::move(longer);
  }
}

TEST(ClockFormat, CompileChecksNamesAndPatternsInOrder) {
  struct Case {
    std::function<void(DateTimeFormat&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[](DateTimeFormat& f) { f.weekdays.pop_back(); }, "weekdays: expected 7 names, Sunday first, got 6"},
      {[](DateTimeFormat& f) { f.months.push_back("Smarch"); },
       "months: expected 12 names, January first, got 13"},
      {[](DateTimeFormat& f) { f.standalone_weekdays = {"Sun"}; },
       "standalone_weekdays: expected 7 names, Sunday first, or none, got 1"},
      {[](DateTimeFormat& f) { f.standalone_months.assign(11, "m"); },
       "standalone_months: expected 12 names, January first, or none, got 11"},
      {[](DateTimeFormat& f) { f.time_pattern = "mm 'min'"; }, R"(time pattern "mm 'min'" has no hour)"},
      {[](DateTimeFormat& f) { f.date_pattern = "EEEE MMMM"; }, R"(date pattern "EEEE MMMM" has no day)"},
      {[](DateTimeFormat& f) { f.time_pattern = "HH:mm 'open"; },
       R"(time pattern "HH:mm 'open": a quote isn't closed)"},
      {[](DateTimeFormat& f) { f.date_pattern = "EEE d"; }, R"(date pattern "EEE d": "EEE" isn't supported)"},
      // Counts come before patterns, time before date.
      {[](DateTimeFormat& f) {
         f.months.clear();
         f.time_pattern = "x";
       },
       "months: expected 12 names, January first, got 0"},
      {[](DateTimeFormat& f) {
         f.time_pattern = "mm";
         f.date_pattern = "x";
       },
       R"(time pattern "mm" has no hour)"},
  };
  for (const Case& c : cases) {
    DateTimeFormat format = english_names();
    c.change(format);
    auto result = ClockFormat::compile(format);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().to_string(), c.message);
  }
}

TEST(ClockFormat, EmptyNamesAreAccepted) {
  DateTimeFormat format = english_names();
  format.weekdays.assign(7, "");
  format.am = "";
  EXPECT_TRUE(ClockFormat::compile(format));
}

TEST(ClockFormat, DefaultWritesEnglishWithA24HourClock) {
  const ClockFormat format = ClockFormat::default_format();
  EXPECT_EQ(format.strings_at(WED_15_OCT, at(7, 5)),
            (ClockStrings{"07:05", "", "07:05", "Wednesday 15 October"}));
  EXPECT_EQ(format.format(), english_names());
}

TEST(ClockFormat, ClockStringsFollowTheTimePattern) {
  struct Case {
    std::string pattern;
    std::uint32_t seconds;
    std::string clock;
    std::string period;
    std::string time;
  };
  const Case cases[] = {
      {"h:mm a", at(0, 30), "12:30", "AM", "00:30"},
      {"h:mm a", at(12, 0), "12:00", "PM", "12:00"},
      {"h:mm a", at(13, 5), "1:05", "PM", "13:05"},
      {"h:mm a", at(7, 5), "7:05", "AM", "07:05"},
      {"h:mm a", 43199, "11:59", "AM", "11:59"},
      {"a h:mm", at(7, 5), "7:05", "AM", "07:05"},
      {"h:mm\xe2\x80\xaf"
       "a",
       at(19, 5), "7:05", "PM", "19:05"},                   // narrow no-break space before a
      {"a\xc2\xa0h:mm", at(19, 5), "7:05", "PM", "19:05"},  // no-break space after a
      {"k:mm", at(0, 15), "24:15", "", "00:15"},
      {"k:mm", at(23, 0), "23:00", "", "23:00"},
      {"K:mm a", at(12, 0), "0:00", "PM", "12:00"},
      {"KK:mm a", at(11, 0), "11:00", "AM", "11:00"},
      {"h:mm a", at(0, 0), "12:00", "AM", "00:00"},
      {"hh:mm a", at(9, 7), "09:07", "AM", "09:07"},
      {"H.m", at(9, 7), "9.7", "", "09:07"},
      {"HH 'h' mm", at(7, 5), "07 h 05", "", "07:05"},
      {"HH 'o''clock' mm", at(7, 5), "07 o'clock 05", "", "07:05"},
      {"H:mm", 86399, "23:59", "", "23:59"},
  };
  for (const Case& c : cases) {
    const ClockFormat format = with_time_pattern(c.pattern);
    const ClockStrings strings = format.strings_at(WED_15_OCT, c.seconds);
    EXPECT_EQ(strings.clock, c.clock) << c.pattern << " at " << c.seconds;
    EXPECT_EQ(strings.clock_period, c.period) << c.pattern << " at " << c.seconds;
    EXPECT_EQ(strings.time, c.time) << c.pattern << " at " << c.seconds;
  }
}

TEST(ClockFormat, DatesFollowTheDatePattern) {
  struct Case {
    std::string pattern;
    year_month_day date;
    std::string text;
  };
  const Case cases[] = {
      {"EEEE d MMMM", WED_15_OCT, "Wednesday 15 October"},
      {"EEEE d MMMM", {year{2026}, January, day{4}}, "Sunday 4 January"},
      {"EEEE d MMMM", {year{2026}, December, day{5}}, "Saturday 5 December"},
      {"dd.MM.yy", {year{2005}, March, day{7}}, "07.03.05"},
      {"d/M/y", {year{2026}, March, day{7}}, "7/3/2026"},
      {"d LL yyy", {year{2026}, March, day{7}}, "7 03 2026"},
      {"d yyyy", {year{-44}, March, day{15}}, "15 -44"},
      {"d yy", {year{-44}, March, day{15}}, "15 56"},
      {"d yy", {year{2000}, March, day{15}}, "15 00"},
      // The date is written with AM/PM included, then trimmed.
      {"d MMMM a", WED_15_OCT, "15 October PM"},
  };
  for (const Case& c : cases) {
    const ClockFormat format = with_date_pattern(c.pattern);
    EXPECT_EQ(format.strings_at(c.date, at(13, 0)).date, c.text) << c.pattern;
  }
}

TEST(ClockFormat, StandAloneNamesOnlyWhenGiven) {
  DateTimeFormat format = english_names();
  format.date_pattern = "cccc d. MMMM LLLL";
  EXPECT_EQ(compiled(format).strings_at(WED_15_OCT, 0).date, "Wednesday 15. October October");

  format.standalone_weekdays = {"so", "mo", "di", "mi", "do", "fr", "sa"};
  format.standalone_months = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  format.date_pattern = "cccc EEEE d. MMMM LLLL";
  EXPECT_EQ(compiled(format).strings_at(WED_15_OCT, 0).date, "mi Wednesday 15. October 10");
}

TEST(ClockFormat, AmPmFieldIsWrittenOnlyWhenAsked) {
  const ClockFormat format = with_time_pattern("h 'x' a 'y'");
  EXPECT_EQ(format.write(format.time_items(), WED_15_OCT, at(15, 0), false), "3 x  y");
  EXPECT_EQ(format.write(format.time_items(), WED_15_OCT, at(15, 0), true), "3 x PM y");
}

TEST(ClockFormat, HourLabels) {
  struct Case {
    std::string pattern;
    std::uint32_t hour;
    std::string label;
  };
  const Case cases[] = {
      {"HH:mm", 7, "07:00"},     {"HH:mm", 0, "00:00"},           {"HH:mm", 23, "23:00"},
      {"h:mm a", 7, "7:00 AM"},  {"h:mm a", 0, "12:00 AM"},       {"h:mm a", 12, "12:00 PM"},
      {"h:mm a", 25, "1:00 AM"}, {"HH:mm", 4294967295u, "15:00"}, {"a h:mm", 19, "PM 7:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_time_pattern(c.pattern).hour_string(c.hour), c.label) << c.pattern << " " << c.hour;
  }
}

TEST(TrimWhiteSpace, RemovesUnicodeSpacesAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\n", ""},
      {"\xe2\x80\xaf"
       "7:05\xc2\xa0",
       "7:05"},
      {"\xe3\x80\x80x y\xe2\x80\x83", "x y"},
      {"7\xe2\x80\xaf"
       "05",
       "7\xe2\x80\xaf"
       "05"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80", "\xe2\x80"},  // a cut-off sequence is kept, not read past its end
      {"a\xa0", "a\xa0"},        // a stray continuation byte is no space
      {"\xc0\xa0x\xe0\x80\xa0", "\xc0\xa0x\xe0\x80\xa0"},  // overlong forms of a space are no space
      {"\xed\xa0\x80 ", "\xed\xa0\x80"},                   // a surrogate is kept, the space after it trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed);
}

}  // namespace
}  // namespace kirova::clock
