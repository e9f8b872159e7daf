// Relative lengths in grid track texts made px.
#include "htmldraw/style/grid_values.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace htmldraw::style {

namespace {

// Looks up to two characters ahead, so a sign or dot counts only when digits follow: "-.5" and
// ".5" start a number, a lone "-" doesn't. The caller keeps i below s.size(), as s[i] is read
// unchecked.
bool starts_number(std::string_view s, std::size_t i) {
  auto digit = [&](std::size_t k) { return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); };
  if (digit(i)) return true;
  if (s[i] == '.') return digit(i + 1);
  if (s[i] == '+' || s[i] == '-')
    return digit(i + 1) || (i + 2 < s.size() && s[i + 1] == '.' && digit(i + 2));
  return false;
}

// Bytes from 0x80 up belong to UTF-8 sequences, so a digit right after a non-ASCII letter stays
// part of the name.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::string absolutize_grid_lengths(std::string_view text, const css::LengthContext& context) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A number only where a token starts: not inside a name like "col-2" or a string.
    bool token_start = i == 0 || !is_name_char(text[i - 1]);
    if (text[i] == '"' || text[i] == '\'') {
      std::size_t close = text.find(text[i], i + 1);
      // A string with no closing quote runs to the end of the text, copied as it is.
      std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (!token_start || !starts_number(text, i)) {
      out += text[i++];
      continue;
    }
    const char* begin = text.data() + i;
    // std::from_chars takes a leading minus but not a plus, so the plus is stepped over and
    // "+2rem" comes out without it.
    const char* first = *begin == '+' ? begin + 1 : begin;
    double number = 0;
    auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), number);
    std::size_t unit_start = static_cast<std::size_t>(ptr - text.data());
    std::size_t unit_end = unit_start;
    while (unit_end < text.size() && std::isalpha(static_cast<unsigned char>(text[unit_end]))) ++unit_end;
    std::string_view unit_name = text.substr(unit_start, unit_end - unit_start);
    auto unit = ec == std::errc() ? css::unit_from_name(unit_name) : std::nullopt;
    // Number and unit are copied together from i, sign included; for "50%" the unit is empty and
    // the next pass copies the "%".
    if (!unit || !css::is_length_unit(*unit) || *unit == css::Unit::px || !std::isfinite(number)) {
      out.append(text.substr(i, unit_end - i));
      i = unit_end;
      continue;
    }
    css::Numeric length;
    length.value = number;
    length.unit = *unit;
    length.category = css::Category::length;
    double px = css::resolve_length(length, context).px;
    char buffer[32];
    // The shortest form that reads back as the same double, at most 24 characters, with no
    // terminating null: written.ptr marks its end.
    auto written = std::to_chars(buffer, buffer + sizeof buffer, px);
    out.append(buffer, written.ptr);
    out += "px";
    i = unit_end;
  }
  return out;
}

}  // namespace htmldraw::style
