// Piece by piece over the path's UTF-8 text.
#include "base/safe_path.h"

#include <cstdint>

namespace kirova::base {

namespace {

// Whether `piece` is a valid UTF-8 text without backslashes or control characters.
bool is_plain_piece(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    const auto lead = static_cast<std::uint8_t>(piece[i]);
    if (lead < 0x20 || lead == 0x7f || lead == '\\') return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    if ((lead & 0xe0) == 0xc0) {
      length = 2;
      code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > piece.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(piece[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms could hide a control character; surrogates and values past U+10FFFF aren't text.
    static constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < LEAST[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    if (code >= 0x7f && code <= 0x9f) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool is_safe_path(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty() || piece.front() == '.' || !is_plain_piece(piece)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace kirova::base
