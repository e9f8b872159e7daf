// Piece by piece over the path's UTF-8 text.
#include "base/safe_path.h"

#include "base/utf8.h"

namespace kirova::base {

namespace {

// Whether `piece` is a valid UTF-8 text without backslashes or control characters. Overlong forms (which
// could hide a control character), surrogates and values past U+10FFFF are no text.
bool is_plain_piece(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size();) {
    const Utf8Char c = decode_utf8(piece, i);
    if (!c.valid || c.code < 0x20 || (c.code >= 0x7f && c.code <= 0x9f) || c.code == '\\') return false;
    i += c.length;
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
