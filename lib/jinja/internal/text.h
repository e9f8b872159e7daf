// Text helpers shared by the engine's files: UTF-8 code points, Python's number and string printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jinja::internal {

// a == b, for the short names lookups compare: most differ in size or first byte, and names of up to 16
// bytes are compared in two overlapping loads each instead of a call.
inline bool same_text(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 0) return true;
  const char* p = a.data();
  const char* q = b.data();
  if (p[0] != q[0]) return false;
  auto load8 = [](const char* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
  };
  auto load4 = [](const char* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (std::size_t i = 1; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

std::size_t count_code_points(std::string_view s);
// The byte offset where code point `n` starts (s.size() when the text has no more).
std::size_t code_point_offset(std::string_view s, std::size_t n);
// Decodes the code point at s[i] and moves i past it.
char32_t decode_utf8(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);
std::vector<std::string_view> split_code_points(std::string_view s);
std::u32string to_code_points(std::string_view s);
void append_code_points(std::string& out, std::u32string_view cps);
// Python's str.isspace() of one code point.
bool is_space_cp(char32_t c);
// Python's str.isprintable() of one code point: not a control, format, surrogate, private-use, unassigned or
// separator character (but " ").
bool is_printable_cp(char32_t c);
// The bytes of the white space character (as str.split() and str.strip() see it) that starts at s[i], or
// that ends just before s[end]; 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i);
std::size_t space_before(std::string_view s, std::size_t end);
// The bytes of the code point that starts at s[i] (1 for a stray byte).
std::size_t code_point_size(std::string_view s, std::size_t i);
// Python's str.strip(chars): the code points of `chars` (white space when absent) off either end.
std::string_view strip_text(std::string_view s, const std::string* chars, bool left, bool right);
// Python's repr() of a float: shortest round-trip digits, "1.0", "1e+16", "inf", "nan".
std::string python_float(double d);
// Python's repr() of a str: single quotes unless the text holds one and no double quote.
std::string python_quote(std::string_view s);
// A text int(s, base) reads (s without surrounding white space; base 0 or 2 to 36): its sign, base and digits
// with the prefix and underscores taken off. Nullopt where int() raises.
struct IntText {
  bool negative = false;
  int base = 10;
  std::string digits;
};
std::optional<IntText> python_int_text(std::string_view s, int base);
// The double float(s) reads (s without surrounding white space), nullopt where float() raises.
std::optional<double> python_float_text(std::string_view s);
// HTML escaping as markupsafe does it: & < > " '.
void append_escaped(std::string& out, std::string_view s);

// x * 10**n (n from 1 to 22) rounded to a whole number, ties to even, as printing x with n decimals rounds
// its exact value: the product and its exact error (by fma) tell where the exact product lies. Nullopt
// where the product is too large to tell or the error could underflow. Over ten_to(n), both exact, it is
// the double nearest the rounded decimal, as reading the printed digits back gives.
std::optional<double> scaled_round(double x, int n);
double ten_to(int n);  // 10**n for n from 0 to 22, exactly

}  // namespace jinja::internal
