// Fuzz target: transcript lines through the record parser, which must read every line exactly as the
// reference JSON parser does: the same value, or nothing where that one fails. Lines are split at '\n' and
// go through one parser, as a file's lines do.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.h"
#include "sessions/record_parser.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kirova::sessions::RecordParser parser;
  while (true) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    auto got = parser.parse(line);
    auto expected = nlohmann::json::parse(line, nullptr, false);
    bool agree = expected.is_discarded() ? !got.has_value() : got.has_value() && *got == expected;
    if (!agree) {
      std::fprintf(stderr, "record parser and reference parser disagree on a line of %zu bytes\n",
                   line.size());
      std::abort();
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
