// Fuzz target: transcript lines through the record parser, which must read every line exactly as the
// reference JSON parser does: the same value, or nothing where that one fails or the value nests deeper
// than records may. Lines are split at '\n' and go through one parser, as a file's lines do.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_target.h"
#include "sessions/record_depth.h"
#include "sessions/record_parser.h"

namespace {

// How many levels of arrays and objects a value opens, walked without recursion.
std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    const auto [at, depth] = stack.back();
    stack.pop_back();
    if (!at->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const nlohmann::json& item : *at) stack.emplace_back(&item, depth + 1);
  }
  return deepest;
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kirova::sessions::RecordParser parser;
  while (true) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    auto got = parser.parse(line);
    auto expected = nlohmann::json::parse(line, nullptr, false);
    const bool refused = expected.is_discarded() || depth_of(expected) > kirova::sessions::MAX_RECORD_DEPTH;
    bool agree = refused ? !got.has_value() : got.has_value() && *got == expected;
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
