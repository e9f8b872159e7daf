// The pattern parser: ICU-style date and time patterns into literals and fields, refusing every
// letter run it can't write.
#include <fmt/format.h>

#include <optional>

#include "clock/format.h"

namespace kirova::clock {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<FieldItem> field_for(char letter, std::size_t run) {
  switch (letter) {
    case 'E':
      if (run == 4) return FieldItem{Field::Weekday};
      break;
    case 'c':
      if (run == 4) return FieldItem{Field::Weekday, true};
      break;
    case 'd':
      if (run <= 2) return FieldItem{Field::Day, run == 2};
      break;
    case 'M':
    case 'L':
      if (run <= 2) return FieldItem{Field::MonthNumber, run == 2};
      if (run == 4) return FieldItem{Field::MonthName, letter == 'L'};
      break;
    case 'y':
      return FieldItem{Field::Year, run == 2};
    case 'H':
    case 'k':
    case 'h':
    case 'K':
      if (run <= 2) return FieldItem{Field::Hour, run == 2, letter};
      break;
    case 'm':
      if (run <= 2) return FieldItem{Field::Minute, run == 2};
      break;
    case 'a':
    case 'b':
    case 'B':
      return FieldItem{Field::AmPm};
    default:
      break;
  }
  return std::nullopt;
}

void add_literal(std::vector<Item>& items, std::string_view text) {
  if (!items.empty()) {
    if (auto* last = std::get_if<Literal>(&items.back())) {
      last->text.append(text);
      return;
    }
  }
  items.emplace_back(std::in_place_type<Literal>, std::string(text));
}

}  // namespace

base::Result<std::vector<Item>> parse_pattern(std::string_view name, std::string_view pattern) {
  std::vector<Item> items;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        add_literal(items, "'");
        i += 2;
        continue;
      }
      // Quoted text up to the next quote that isn't doubled.
      std::string quoted;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < pattern.size()) {
        if (pattern[j] == '\'') {
          if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            quoted.push_back('\'');
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        quoted.push_back(pattern[j]);
        ++j;
      }
      if (!closed) return base::fail(fmt::format("{} pattern \"{}\": a quote isn't closed", name, pattern));
      add_literal(items, quoted);
      i = j + 1;
    } else if (is_ascii_letter(c)) {
      std::size_t run = 1;
      while (i + run < pattern.size() && pattern[i + run] == c) ++run;
      auto field = field_for(c, run);
      if (!field) {
        return base::fail(
            fmt::format("{} pattern \"{}\": \"{}\" isn't supported", name, pattern, pattern.substr(i, run)));
      }
      items.emplace_back(std::in_place_type<FieldItem>, *field);
      i += run;
    } else {
      add_literal(items, pattern.substr(i, 1));
      ++i;
    }
  }
  return items;
}

}  // namespace kirova::clock
