// The decoder walks sequences by their lead byte and checks the range of the second byte, which is where
// overlong forms, surrogates and values past U+10FFFF show; the validator and the lossy decoder use it.
#include "base/utf8.h"

#include <fmt/format.h>

namespace kirova::base {

namespace {

// How far the sequence at `at` is well formed: its whole length when valid, else the maximal subpart
// (0 for a byte that can't start one). `next` is where the first misfit or missing byte would stand.
struct Walk {
  std::size_t length = 0;  // the sequence's length by its lead byte; 0 when the lead byte is invalid
  std::size_t good = 0;    // how many bytes fit
  char32_t code = 0;
};

Walk walk(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  Walk w;
  if (lead < 0x80) return {1, 1, lead};
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    w.length = 2, w.code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    w.length = 3, w.code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    w.length = 4, w.code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return w;
  }
  w.good = 1;
  while (w.good < w.length && at + w.good < bytes.size()) {
    const unsigned char next = byte(at + w.good);
    const bool fits = w.good == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    if (!fits) break;
    w.code = (w.code << 6) | (next & 0x3F);
    ++w.good;
  }
  return w;
}

}  // namespace

std::optional<std::string> utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Walk w = walk(bytes, i);
    if (w.length == 0) {
      return fmt::format("invalid byte 0x{:02X} at offset {}", static_cast<unsigned char>(bytes[i]), i);
    }
    if (w.good < w.length) {
      if (i + w.good >= bytes.size()) return fmt::format("a sequence cut short at offset {}", i);
      return fmt::format("invalid byte 0x{:02X} at offset {}", static_cast<unsigned char>(bytes[i + w.good]),
                         i + w.good);
    }
    i += w.length;
  }
  return std::nullopt;
}

Utf8Char decode_utf8(std::string_view bytes, std::size_t at) {
  const Walk w = walk(bytes, at);
  if (w.length > 0 && w.good == w.length) return {w.code, w.length, true};
  return {0xFFFD, w.good > 0 ? w.good : 1, false};
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Char c = decode_utf8(bytes, i);
    if (c.valid) {
      out.append(bytes.substr(i, c.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += c.length;
  }
  return out;
}

}  // namespace kirova::base
