// Log lines go out with a single write(2) so concurrent threads cannot split them.
#include "base/log.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>

namespace kirova::base {

void log(std::string_view tag, std::string_view line) {
  std::string text;
  text.reserve(tag.size() + line.size() + 4);
  text += '[';
  text += tag;
  text += "] ";
  text += line;
  text += '\n';
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:02x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string peer_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return escape_for_log(text);
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a character's start
  return escape_for_log(text.substr(0, cut)) + "\u2026";
}

}  // namespace kirova::base
