// Reading numbers from text as Python's int(s, base) and float(s) read them, for the int and float filters.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "jinja/internal/text.h"

namespace jinja::internal {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// Digits of `base` with single underscores between them, appended to `out` without the underscores; with
// `underscore_first`, one underscore may come before the first digit too (as after int()'s base prefix).
// Moves `i` past them; false when there is no digit or an underscore is out of place.
bool read_digits(std::string_view s, std::size_t& i, int base, bool underscore_first, std::string& out) {
  bool any = false;
  bool after_underscore = false;
  if (underscore_first && i < s.size() && s[i] == '_') {
    ++i;
    after_underscore = true;
  }
  while (i < s.size()) {
    if (s[i] == '_') {
      if (!any || after_underscore) return false;
      after_underscore = true;
    } else if (digit_value(s[i]) < base) {
      out += s[i];
      any = true;
      after_underscore = false;
    } else {
      break;
    }
    ++i;
  }
  return any && !after_underscore;
}

bool same_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<IntText> python_int_text(std::string_view s, int base) {
  if (base != 0 && (base < 2 || base > 36)) return std::nullopt;
  IntText t;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) t.negative = s[i++] == '-';
  bool prefixed = false;
  if (s.size() - i > 1 && s[i] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
    int of = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (of != 0 && (base == 0 || base == of)) {
      base = of;
      prefixed = true;
      i += 2;
    }
  }
  // Base 0 reads a decimal literal, which has no leading zeros unless it is all zeros.
  bool literal_decimal = base == 0;
  if (base == 0) base = 10;
  if (!read_digits(s, i, base, prefixed, t.digits) || i != s.size()) return std::nullopt;
  if (literal_decimal && t.digits.size() > 1 && t.digits[0] == '0' &&
      t.digits.find_first_not_of('0') != std::string::npos)
    return std::nullopt;
  t.base = base;
  return t;
}

std::optional<double> python_float_text(std::string_view s) {
  std::size_t i = 0;
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::string_view rest = s.substr(i);
  if (same_lower(rest, "inf") || same_lower(rest, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (same_lower(rest, "nan")) return negative ? -NAN : NAN;
  // Only decimal digits, one optional point and exponent reach strtod: never its hexadecimal or "nan(...)"
  // forms, which Python rejects.
  std::string clean(negative ? "-" : "");
  bool whole = i < s.size() && s[i] != '.';
  if (whole && !read_digits(s, i, 10, false, clean)) return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    clean += s[i++];
    bool fraction = i < s.size() && s[i] >= '0' && s[i] <= '9';
    if (fraction && !read_digits(s, i, 10, false, clean)) return std::nullopt;
    if (!whole && !fraction) return std::nullopt;
  } else if (!whole) {
    return std::nullopt;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean += s[i++];
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) clean += s[i++];
    if (!read_digits(s, i, 10, false, clean)) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return std::strtod(clean.c_str(), nullptr);
}

}  // namespace jinja::internal
