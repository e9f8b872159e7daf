// The time and date format: the patterns and names the application hands over, compiled once into
// items, and the clock strings and hour labels written with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace kirova::clock {

// ICU-style patterns plus the names they write; the stand-alone lists may be empty.
struct DateTimeFormat {
  std::string date_pattern;
  std::string time_pattern;
  std::vector<std::string> weekdays;  // 7, Sunday first
  std::vector<std::string> months;    // 12, January first
  std::string am;
  std::string pm;
  std::vector<std::string> standalone_weekdays;  // 7 or none
  std::vector<std::string> standalone_months;    // 12 or none

  bool operator==(const DateTimeFormat&) const = default;
};

enum class Field { Weekday, Day, MonthNumber, MonthName, Year, Hour, Minute, AmPm };

// One field of a pattern. `flag` is stand-alone for names, two digits for numbers and the two-digit
// year for Year; `hour_letter` (H, k, h or K) picks the hour's range.
struct FieldItem {
  Field kind;
  bool flag = false;
  char hour_letter = 'H';

  bool operator==(const FieldItem&) const = default;
};

struct Literal {
  std::string text;

  bool operator==(const Literal&) const = default;
};

using Item = std::variant<Literal, FieldItem>;

// Compiles one pattern; `name` ("time" or "date") names it in messages.
base::Result<std::vector<Item>> parse_pattern(std::string_view name, std::string_view pattern);

// One moment written out, as templates read it.
struct ClockStrings {
  std::string clock;
  std::string clock_period;
  std::string time;
  std::string date;

  bool operator==(const ClockStrings&) const = default;
};

// English names, "EEEE d MMMM" and "HH:mm".
DateTimeFormat english_names();

class ClockFormat {
 public:
  static base::Result<ClockFormat> compile(DateTimeFormat format);
  static ClockFormat default_format();

  // `seconds` is the time since midnight, 0 to 86,399 (larger values are taken modulo a day).
  std::string write(const std::vector<Item>& items, std::chrono::year_month_day date, std::uint32_t seconds,
                    bool with_am_pm) const;
  ClockStrings strings_at(std::chrono::year_month_day date, std::uint32_t seconds) const;
  // The time pattern at `hour` (modulo 24) o'clock, AM/PM included.
  std::string hour_string(std::uint32_t hour) const;

  const std::vector<Item>& date_items() const { return date_items_; }
  const std::vector<Item>& time_items() const { return time_items_; }
  const DateTimeFormat& format() const { return format_; }

 private:
  ClockFormat(std::vector<Item> date_items, std::vector<Item> time_items, DateTimeFormat format)
      : date_items_(std::move(date_items)), time_items_(std::move(time_items)), format_(std::move(format)) {}

  std::vector<Item> date_items_;
  std::vector<Item> time_items_;
  DateTimeFormat format_;
};

// Removes Unicode white space (the no-break spaces of AM/PM patterns included) from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace kirova::clock
