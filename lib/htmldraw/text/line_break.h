// Line-break opportunities (UAX #14, through libunibreak) and the extra breaks that
// `word-break` and `overflow-wrap` allow.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace htmldraw::text {

struct BreakOpportunity {
  std::size_t offset = 0;  // byte offset where the next line may begin (never 0)
  bool mandatory = false;  // a hard break (line feed and the like)
};

// The break opportunities of `text` (UTF-8), in order. The end of the text is listed only when
// the text ends with a hard break (a line feed, say), as a mandatory one.
std::vector<BreakOpportunity> line_breaks(std::string_view text);

// `word-break: break-all`: UAX #14's opportunities plus one between any two characters
// (never before a combining mark). Sorted, each offset once.
std::vector<BreakOpportunity> line_breaks_anywhere(std::string_view text);

// Byte offsets between characters (never before a combining mark, never 0 or the end): where
// `overflow-wrap: anywhere/break-word` may split a word that fits no line.
std::vector<std::size_t> character_boundaries(std::string_view text);

}  // namespace htmldraw::text
