// Line-break opportunities from libunibreak's UAX #14 tables, with the browser's own pairs between
// ASCII characters, plus the character boundaries that word-break and overflow-wrap add.
#include "htmldraw/text/line_break.h"

#include <linebreak.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "htmldraw/text/utf8.h"

namespace htmldraw::text {
namespace {

bool is_hard_break(char32_t c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_printable_ascii(unsigned char c) { return c >= '!' && c <= '~'; }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Between two printable ASCII characters the reference browser doesn't ask UAX #14 but a pair table of
// its own (after closing and other punctuation before an opening bracket, after '-' and '?' before
// most characters, nowhere else), so "km/h" and "a/long/url" stay whole. `before2` is the character
// before `before` (0 at the start): a '-' before a digit breaks only after a letter or digit, so a minus
// sign keeps to its number.
bool ascii_pair_breaks(unsigned char before2, unsigned char before, unsigned char after) {
  auto in = [](unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != set.npos; };
  if (before == '-' && is_ascii_digit(after)) return is_ascii_alphanumeric(before2);
  if (before == '-') return !in(after, "!$),./:;?]}");
  if (before == '?') return !in(after, "!\"'),./:;?]}");
  if (in(before, "!\"#%&)*+,.:;=>\\]|}~")) return in(after, "(<[{");
  return false;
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
    auto before = static_cast<unsigned char>(text[i]), after = static_cast<unsigned char>(text[i + 1]);
    if (is_printable_ascii(before) &&
        (is_printable_ascii(after) || (before == '-' && is_ascii_digit(after)))) {
      auto before2 = i > 0 ? static_cast<unsigned char>(text[i - 1]) : 0;
      breaks[i] = ascii_pair_breaks(before2, before, after) ? LINEBREAK_ALLOWBREAK : LINEBREAK_NOBREAK;
    }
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
