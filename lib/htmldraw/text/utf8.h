// Decoding and encoding UTF-8 one character at a time, shared by the shaper, the line breaker
// and the font name reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace htmldraw::text::internal {

// The character starting at `offset` and its length in bytes. A malformed sequence reads as
// U+FFFD of length 1, so decoding always moves on.
struct Decoded {
  char32_t codepoint;
  std::size_t length;
};
Decoded decode_utf8(std::string_view text, std::size_t offset);

// Appends `codepoint` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t codepoint);

// True for characters that belong to the character before them: combining marks, joiners and
// variation selectors.
bool joins_previous(char32_t codepoint);

}  // namespace htmldraw::text::internal
