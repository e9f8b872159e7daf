// Compiling a DateTimeFormat and writing moments with it: the clock strings and the hour labels.
#include "clock/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "base/utf8.h"

namespace kirova::clock {
namespace {

constexpr std::uint32_t SECONDS_PER_DAY = 86400;
constexpr std::uint32_t NOON = 43200;

bool has_field(const std::vector<Item>& items, Field kind) {
  return std::ranges::any_of(items, [kind](const Item& item) {
    const auto* field = std::get_if<FieldItem>(&item);
    return field && field->kind == kind;
  });
}

void append_number(std::string& out, long long value, bool two_digits) {
  if (two_digits) {
    fmt::format_to(std::back_inserter(out), "{:02}", value);
  } else {
    fmt::format_to(std::back_inserter(out), "{}", value);
  }
}

unsigned hour_by_letter(unsigned hour, char letter) {
  switch (letter) {
    case 'k':
      return hour == 0 ? 24 : hour;
    case 'h':
      return hour % 12 == 0 ? 12 : hour % 12;
    case 'K':
      return hour % 12;
    default:
      return hour;
  }
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, begin);
    if (!c.valid || !is_white_space(c.code)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    const base::Utf8Char c = base::decode_utf8(text, start);
    if (!c.valid || start + c.length != end || !is_white_space(c.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

DateTimeFormat english_names() {
  return DateTimeFormat{
      .date_pattern = "EEEE d MMMM",
      .time_pattern = "HH:mm",
      .weekdays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
      .months = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                 "October", "November", "December"},
      .am = "AM",
      .pm = "PM",
      .standalone_weekdays = {},
      .standalone_months = {},
  };
}

base::Result<ClockFormat> ClockFormat::compile(DateTimeFormat format) {
  if (format.weekdays.size() != 7) {
    return base::fail(
        fmt::format("weekdays: expected 7 names, Sunday first, got {}", format.weekdays.size()));
  }
  if (format.months.size() != 12) {
    return base::fail(fmt::format("months: expected 12 names, January first, got {}", format.months.size()));
  }
  if (!format.standalone_weekdays.empty() && format.standalone_weekdays.size() != 7) {
    return base::fail(fmt::format("standalone_weekdays: expected 7 names, Sunday first, or none, got {}",
                                  format.standalone_weekdays.size()));
  }
  if (!format.standalone_months.empty() && format.standalone_months.size() != 12) {
    return base::fail(fmt::format("standalone_months: expected 12 names, January first, or none, got {}",
                                  format.standalone_months.size()));
  }
  auto time_items = KIROVA_TRY(parse_pattern("time", format.time_pattern));
  if (!has_field(time_items, Field::Hour)) {
    return base::fail(fmt::format("time pattern \"{}\" has no hour", format.time_pattern));
  }
  auto date_items = KIROVA_TRY(parse_pattern("date", format.date_pattern));
  if (!has_field(date_items, Field::Day)) {
    return base::fail(fmt::format("date pattern \"{}\" has no day", format.date_pattern));
  }
  return ClockFormat(std::move(date_items), std::move(time_items), std::move(format));
}

ClockFormat ClockFormat::default_format() {
  auto compiled = compile(english_names());
  if (!compiled) {
    base::log("clock", "the default format is valid: " + compiled.error().to_string());
    std::abort();
  }
  return std::move(*compiled);
}

std::string ClockFormat::write(const std::vector<Item>& items, std::chrono::year_month_day date,
                               std::uint32_t seconds, bool with_am_pm) const {
  seconds %= SECONDS_PER_DAY;
  const unsigned hour = seconds / 3600;
  const unsigned minute = seconds / 60 % 60;
  std::string out;
  for (const Item& item : items) {
    if (const auto* literal = std::get_if<Literal>(&item)) {
      out += literal->text;
      continue;
    }
    const auto& field = std::get<FieldItem>(item);
    switch (field.kind) {
      case Field::Weekday: {
        const auto& names = field.flag && !format_.standalone_weekdays.empty() ? format_.standalone_weekdays
                                                                               : format_.weekdays;
        out += names[std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()];
        break;
      }
      case Field::Day:
        append_number(out, static_cast<unsigned>(date.day()), field.flag);
        break;
      case Field::MonthNumber:
        append_number(out, static_cast<unsigned>(date.month()), field.flag);
        break;
      case Field::MonthName: {
        const auto& names =
            field.flag && !format_.standalone_months.empty() ? format_.standalone_months : format_.months;
        out += names[(static_cast<unsigned>(date.month()) + 11) % 12];
        break;
      }
      case Field::Year: {
        const int year = static_cast<int>(date.year());
        if (field.flag) {
          append_number(out, (year % 100 + 100) % 100, true);
        } else {
          append_number(out, year, false);
        }
        break;
      }
      case Field::Hour:
        append_number(out, hour_by_letter(hour, field.hour_letter), field.flag);
        break;
      case Field::Minute:
        append_number(out, minute, field.flag);
        break;
      case Field::AmPm:
        if (with_am_pm) out += seconds < NOON ? format_.am : format_.pm;
        break;
    }
  }
  return out;
}

ClockStrings ClockFormat::strings_at(std::chrono::year_month_day date, std::uint32_t seconds) const {
  seconds %= SECONDS_PER_DAY;
  ClockStrings strings;
  strings.clock = std::string(trim_white_space(write(time_items_, date, seconds, false)));
  if (has_field(time_items_, Field::AmPm)) strings.clock_period = seconds < NOON ? format_.am : format_.pm;
  strings.time = fmt::format("{:02}:{:02}", seconds / 3600, seconds / 60 % 60);
  strings.date = std::string(trim_white_space(write(date_items_, date, seconds, true)));
  return strings;
}

std::string ClockFormat::hour_string(std::uint32_t hour) const {
  using namespace std::chrono;
  const year_month_day epoch{year{1970}, January, day{1}};
  return std::string(trim_white_space(write(time_items_, epoch, hour % 24 * 3600, true)));
}

}  // namespace kirova::clock
