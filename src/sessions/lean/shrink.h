// Shrinking over-long transcript lines before they are parsed: long JSON strings are cut, the line stays
// JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kirova::lean {

// Lines up to this many bytes are parsed as they are.
inline constexpr std::size_t MAX_LINE = 16384;
// Longer lines get each string of more than this many raw bytes cut to at most this many.
inline constexpr std::size_t MAX_STRING = 4096;

// The line unchanged (as a copy), or a shortened copy; `changed` tells which when given.
std::string shrink_line(std::string_view line, bool* changed = nullptr);

}  // namespace kirova::lean
