// UTF-8 for the core: the validator (with a description of the first fault, for texts that arrive from
// peers), one-character decoding and encoding, and the lossy decoder that replaces malformed bytes as Unicode
// advises.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kirova::base {

// Nothing for valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF); otherwise what
// is wrong and where, e.g. "invalid byte 0xFF at offset 3".
std::optional<std::string> utf8_fault(std::string_view bytes);

inline bool is_utf8(std::string_view bytes) { return !utf8_fault(bytes); }

// The character that starts at `at` and its length in bytes. A malformed sequence reads as U+FFFD,
// `valid` false, over its maximal subpart (the longest start of a well-formed sequence, at least one
// byte), so decoding always moves on.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
  bool valid = false;
};
Utf8Char decode_utf8(std::string_view bytes, std::size_t at);

// Appends the UTF-8 bytes of one code point; the caller keeps it a scalar value (no surrogate, at most
// U+10FFFF).
void append_utf8(std::string& out, char32_t code);

// The bytes with each maximal subpart of a malformed sequence replaced by one U+FFFD (the Unicode
// standard's "substitution of maximal subparts", as browsers decode).
std::string lossy_utf8(std::string_view bytes);

}  // namespace kirova::base
