// The shared string writer of the JSON and TOML writers.
#include "base/quoted.h"

#include <fmt/format.h>

namespace kirova::base {

void append_quoted(std::string& out, std::string_view text, QuoteStyle style) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || (byte == 0x7F && style == QuoteStyle::toml)) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string quoted(std::string_view text, QuoteStyle style) {
  std::string out;
  append_quoted(out, text, style);
  return out;
}

}  // namespace kirova::base
