// How the user's locale writes a date and a time, as the core is handed it: two date-format patterns,
// Gregorian weekday and month names and the two halves of the day, built from ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::models {

// The four ways of counting the hours (the hour letters K, h, H and k).
enum class HourCycle { zero_to_eleven, one_to_twelve, zero_to_twenty_three, one_to_twenty_four };

bool is_twelve_hour(HourCycle cycle);

// A locale as the desktop gives it: an ICU locale id ("de_DE") and the user's own 12/24-hour choice,
// when the desktop has one.
struct Locale {
  std::string id;
  std::optional<HourCycle> user_hour_cycle;

  // The user's choice, else the locale's own.
  HourCycle hour_cycle() const;
  bool operator==(const Locale&) const = default;
};

struct LocaleFormat {
  std::string date_pattern;
  std::string time_pattern;
  std::vector<std::string> weekdays;  // Sunday first
  std::vector<std::string> months;    // January first
  std::string am;
  std::string pm;
  std::vector<std::string> standalone_weekdays;
  std::vector<std::string> standalone_months;

  static LocaleFormat of(const Locale& locale);
  bool operator==(const LocaleFormat&) const = default;
};

// ICU's preferred pattern for a template of date field letters in the locale, or none.
std::optional<std::string> best_pattern(std::string_view skeleton, const Locale& locale);

// The time pattern for a template holding "j", made to agree with `hour_cycle` (else the locale's own).
// Never empty.
std::string time_pattern(std::string_view skeleton, const Locale& locale,
                         std::optional<HourCycle> hour_cycle);

// True for a 12-hour pattern, false for a 24-hour one, none when no hour letter stands outside quotes.
std::optional<bool> hour_style(std::string_view pattern);

}  // namespace kirova::models
