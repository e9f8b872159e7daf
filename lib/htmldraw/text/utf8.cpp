// Decoding and encoding UTF-8 one character at a time.
#include "htmldraw/text/utf8.h"

#include <hb.h>

namespace htmldraw::text {

Decoded decode_utf8(std::string_view text, std::size_t offset) {
  constexpr Decoded bad{0xFFFD, 1};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(offset);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return bad;
  }
  if (offset + length > text.size()) return bad;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(offset + i);
    if ((next & 0xC0) != 0x80) return bad;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return bad;
  return {value, length};
}

void append_utf8(std::string& out, char32_t codepoint) {
  auto put = [&](unsigned value) { out += static_cast<char>(value); };
  if (codepoint < 0x80) {
    put(codepoint);
  } else if (codepoint < 0x800) {
    put(0xC0 | (codepoint >> 6));
    put(0x80 | (codepoint & 0x3F));
  } else if (codepoint < 0x10000) {
    put(0xE0 | (codepoint >> 12));
    put(0x80 | ((codepoint >> 6) & 0x3F));
    put(0x80 | (codepoint & 0x3F));
  } else {
    put(0xF0 | (codepoint >> 18));
    put(0x80 | ((codepoint >> 12) & 0x3F));
    put(0x80 | ((codepoint >> 6) & 0x3F));
    put(0x80 | (codepoint & 0x3F));
  }
}

namespace internal {

bool joins_previous(char32_t codepoint) {
  if (codepoint == 0x200C || codepoint == 0x200D) return true;    // ZWNJ, ZWJ
  if (codepoint >= 0xFE00 && codepoint <= 0xFE0F) return true;    // variation selectors
  if (codepoint >= 0xE0100 && codepoint <= 0xE01EF) return true;  // supplementary ones
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), codepoint)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace internal

}  // namespace htmldraw::text
