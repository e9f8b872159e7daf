// UTF-8 for the renderer, decoded and encoded one character at a time: the one place the library's
// stages (CSS tokenizer, box tree, shaper, line breaker, font names) and its users turn bytes into text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace htmldraw::text {

// The character starting at `offset` and its length in bytes. A malformed sequence reads as
// U+FFFD of length 1, so decoding always moves on.
struct Decoded {
  char32_t codepoint;
  std::size_t length;
};
Decoded decode_utf8(std::string_view text, std::size_t offset);

// Appends `codepoint` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t codepoint);

namespace internal {

// True for characters that belong to the character before them: combining marks, joiners and
// variation selectors.
bool joins_previous(char32_t codepoint);

}  // namespace internal

}  // namespace htmldraw::text
