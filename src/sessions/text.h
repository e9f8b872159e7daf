// Small text helpers of the transcript readers: lines, path components, trimming; UTF-8 checks and
// repair are base/utf8.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::sessions {

// Split at line feeds, one carriage return before each line feed removed.
std::vector<std::string_view> split_lines(std::string_view text);
// The path's last component ("." components and trailing slashes don't count); nullopt when there is
// none or it is "..".
std::optional<std::string_view> last_component(std::string_view path);
// Unicode white space trimmed from both ends (invalid UTF-8 is not white space).
std::string_view trim_unicode_space(std::string_view text);
// Unicode White_Space.
bool is_unicode_space(char32_t c);

}  // namespace kirova::sessions
