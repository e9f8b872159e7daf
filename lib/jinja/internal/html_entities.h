// HTML's character references as Python's html.unescape knows them (html_entities.cpp, generated).
#pragma once

#include <optional>
#include <string_view>

namespace jinja::internal {

// The text of a named reference, its name with the ";" when written with one ("amp;", or "amp" for the
// names HTML also takes without).
std::optional<std::string_view> named_reference(std::string_view name);
// The code point HTML puts for a numeric reference to `cp` (a C1 control, 0, CR), if it puts another.
std::optional<char32_t> remapped_reference(char32_t cp);
// Whether a numeric reference to `cp` (a control or a noncharacter) gives nothing.
bool dropped_reference(char32_t cp);

}  // namespace jinja::internal
