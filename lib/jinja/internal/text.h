// Text helpers shared by the engine's files: UTF-8 code points, Python's number and string printing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jinja::internal {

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
// Python's repr() of a float: shortest round-trip digits, "1.0", "1e+16", "inf", "nan".
std::string python_float(double d);
// Python's repr() of a str: single quotes unless the text holds one and no double quote.
std::string python_quote(std::string_view s);
// HTML escaping as markupsafe does it: & < > " '.
void append_escaped(std::string& out, std::string_view s);

}  // namespace jinja::internal
