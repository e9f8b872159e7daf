// Shell quoting and the quoted form of outside text in messages.
#include "sessions/remote/quote.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto [code, length, valid] = base::decode_utf8(text, at);
    if (!valid) {
      out += "\\u{fffd}";
      at += length;
      continue;
    }
    switch (code) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
        } else {
          out.append(text.substr(at, length));
        }
    }
    at += length;
  }
  out += '"';
  return out;
}

}  // namespace kirova::sessions::remote
