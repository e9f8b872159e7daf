// Line-break opportunities from libunibreak's UAX #14 tables, plus the character boundaries
// that word-break and overflow-wrap add.
#include "htmldraw/text/line_break.h"

#include <linebreak.h>

#include <algorithm>
#include <mutex>

#include "htmldraw/text/utf8.h"

namespace htmldraw::text {
namespace {

bool is_hard_break(char32_t c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::vector<BreakOpportunity> line_breaks(std::string_view text) {
  static std::once_flag initialised;
  std::call_once(initialised, init_linebreak);
  std::vector<BreakOpportunity> result;
  if (text.empty()) return result;

  std::vector<char> breaks(text.size());
  set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(text.data()), text.size(), "", breaks.data());
  // breaks[i] tells about the position after byte i; the last byte's is always "must".
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (breaks[i] == LINEBREAK_ALLOWBREAK) result.push_back({i + 1, false});
    if (breaks[i] == LINEBREAK_MUSTBREAK) result.push_back({i + 1, true});
  }
  std::size_t last = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += decode_utf8(text, offset).length) {
    last = offset;
  }
  if (is_hard_break(decode_utf8(text, last).codepoint)) result.push_back({text.size(), true});
  return result;
}

std::vector<std::size_t> character_boundaries(std::string_view text) {
  std::vector<std::size_t> result;
  std::size_t offset = 0;
  while (offset < text.size()) {
    offset += decode_utf8(text, offset).length;
    if (offset < text.size() && !internal::joins_previous(decode_utf8(text, offset).codepoint)) {
      result.push_back(offset);
    }
  }
  return result;
}

std::vector<BreakOpportunity> line_breaks_anywhere(std::string_view text) {
  std::vector<BreakOpportunity> result = line_breaks(text);
  for (std::size_t offset : character_boundaries(text)) result.push_back({offset, false});
  std::ranges::stable_sort(result, {}, &BreakOpportunity::offset);
  // Keep the first entry per offset: UAX #14's own, which knows whether it is mandatory.
  auto [first, last] = std::ranges::unique(result, {}, &BreakOpportunity::offset);
  result.erase(first, last);
  return result;
}

}  // namespace htmldraw::text
