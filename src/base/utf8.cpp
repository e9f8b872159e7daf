// The validator walks sequences by their lead byte and checks the ranges of the second byte,
// which is where overlong forms, surrogates and values past U+10FFFF show.
#include "base/utf8.h"

#include <fmt/format.h>

namespace kirova::base {

std::optional<std::string> utf8_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return fmt::format("invalid byte 0x{:02X} at offset {}", lead, i);
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= size) return fmt::format("a sequence cut short at offset {}", i);
      const unsigned char next = p[i + k];
      const bool fits = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
      if (!fits) return fmt::format("invalid byte 0x{:02X} at offset {}", next, i + k);
    }
    i += length;
  }
  return std::nullopt;
}

}  // namespace kirova::base
