// The formats ICU gives for a handful of locales, the 12/24-hour choice overriding the locale's own
// clock, and where a pattern's hour letter is found.
#include <gtest/gtest.h>

#include "models/locale/locale_format.h"

namespace kirova::models {
namespace {

struct Expected {
  const char* id;
  const char* date_pattern;
  const char* time_pattern;
  const char* sunday;
  const char* january;
  const char* standalone_sunday;
  const char* standalone_january;
  const char* am;
  const char* pm;
};

TEST(LocaleFormat, PatternsAndNamesOfEachLocale) {
  const Expected cases[] = {
      {"de_DE", "EEEE, d. MMMM", "HH:mm", "Sonntag", "Januar", "Sonntag", "Januar", "AM", "PM"},
      {"en_US", "EEEE, MMMM d", "h:mm\u202fa", "Sunday", "January", "Sunday", "January", "AM", "PM"},
      {"en_GB", "EEEE, d MMMM", "HH:mm", "Sunday", "January", "Sunday", "January", "am", "pm"},
      // Finnish inflects names inside a date: the stand-alone forms differ.
      {"fi_FI", "cccc d. MMMM", "H.mm", "sunnuntaina", "tammikuuta", "sunnuntai", "tammikuu", "ap.", "ip."},
      {"ar_EG", "EEEE، d MMMM", "h:mm a", "الأحد", "يناير", "الأحد", "يناير", "ص", "م"},
  };
  // ICU writes a narrow no-break space (U+202F) before the AM/PM of most English patterns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto format = LocaleFormat::of(Locale{c.id, std::nullopt});
    EXPECT_EQ(format.date_pattern, c.date_pattern);
    EXPECT_EQ(format.time_pattern, c.time_pattern);
    ASSERT_EQ(format.weekdays.size(), 7u);
    ASSERT_EQ(format.months.size(), 12u);
    ASSERT_EQ(format.standalone_weekdays.size(), 7u);
    ASSERT_EQ(format.standalone_months.size(), 12u);
    EXPECT_EQ(format.weekdays[0], c.sunday);
    EXPECT_EQ(format.months[0], c.january);
    EXPECT_EQ(format.standalone_weekdays[0], c.standalone_sunday);
    EXPECT_EQ(format.standalone_months[0], c.standalone_january);
    EXPECT_EQ(format.am, c.am);
    EXPECT_EQ(format.pm, c.pm);
  }
}

TEST(LocaleFormat, NamesAreGregorianAndDigitsLatinWhateverTheLocalePrefers) {
  // Thai prefers the Buddhist calendar and Egyptian Arabic the Arabic-Indic digits.
  const auto thai = LocaleFormat::of(Locale{"th_TH", std::nullopt});
  EXPECT_EQ(thai.months.size(), 12u);
  EXPECT_EQ(thai.months[0], "มกราคม");
  for (const char* id : {"ar_EG", "fa_IR", "th_TH"}) {
    const auto format = LocaleFormat::of(Locale{id, std::nullopt});
    for (const auto& pattern : {format.date_pattern, format.time_pattern}) {
      // Arabic-Indic (U+0660…) and Extended Arabic-Indic (U+06F0…) digits start with these bytes.
      EXPECT_EQ(pattern.find("\xd9\xa0"), std::string::npos) << id << " " << pattern;
      EXPECT_EQ(pattern.find("\xdb\xb0"), std::string::npos) << id << " " << pattern;
    }
  }
}

TEST(LocaleFormat, TheUsersClockOverridesTheLocales) {
  const std::tuple<const char*, HourCycle, const char*> cases[] = {
      // A 12-hour locale on a 24-hour setting gets the pattern for "Hmm", without "a".
      {"en_US", HourCycle::zero_to_twenty_three, "HH:mm"},
      {"ar_EG", HourCycle::zero_to_twenty_three, "HH:mm"},
      // A 24-hour locale on a 12-hour setting gets the pattern for "hmma".
      {"de_DE", HourCycle::one_to_twelve, "h:mm\u202fa"},
      {"en_GB", HourCycle::zero_to_eleven, "h:mm\u202fa"},
      {"fi_FI", HourCycle::one_to_twelve, "h.mm\u202fa"},
      // A setting that agrees keeps the locale's own pattern.
      {"en_US", HourCycle::one_to_twelve, "h:mm\u202fa"},
      {"fi_FI", HourCycle::one_to_twenty_four, "H.mm"},
  };
  for (auto [id, cycle, expected] : cases) {
    EXPECT_EQ(LocaleFormat::of(Locale{id, cycle}).time_pattern, expected) << id;
    EXPECT_EQ(time_pattern("jmm", Locale{id, std::nullopt}, cycle), expected) << id;
  }
  // The given cycle wins over the locale's.
  EXPECT_EQ(time_pattern("jmm", Locale{"en_US", HourCycle::one_to_twelve}, HourCycle::zero_to_twenty_three),
            "HH:mm");
}

TEST(LocaleFormat, LocalesOwnHourCycle) {
  EXPECT_TRUE(is_twelve_hour(Locale{"en_US", std::nullopt}.hour_cycle()));
  EXPECT_FALSE(is_twelve_hour(Locale{"de_DE", std::nullopt}.hour_cycle()));
  EXPECT_EQ((Locale{"de_DE", HourCycle::zero_to_eleven}.hour_cycle()), HourCycle::zero_to_eleven);
  EXPECT_TRUE(is_twelve_hour(HourCycle::zero_to_eleven));
  EXPECT_TRUE(is_twelve_hour(HourCycle::one_to_twelve));
  EXPECT_FALSE(is_twelve_hour(HourCycle::zero_to_twenty_three));
  EXPECT_FALSE(is_twelve_hour(HourCycle::one_to_twenty_four));
}

TEST(HourStyle, FirstHourLetterOutsideQuotes) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"HH:mm", false},
      {"h:mm\u202fa", true},
      {"'h'HH:mm", false},        // an h inside quotes doesn't count
      {"'o''clock h' H", false},  // nor inside a quote holding a doubled quote
      {"a K:mm", true},           // the AM/PM letter before K
      {"k:mm", false},
      {"H''h", false},  // a doubled quote leaves the flag as it was
      {"''h", true},
      {"mm:ss", std::nullopt},
      {"'HH' mm", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [pattern, expected] : cases) EXPECT_EQ(hour_style(pattern), expected) << pattern;
}

}  // namespace
}  // namespace kirova::models
