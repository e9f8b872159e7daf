// Command-line flags of the benchmark harnesses: "--name=value", else the fallback.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace kirova::bench {

inline std::string flag(int argc, char** argv, std::string_view name, std::string fallback) {
  const std::string prefix = fmt::format("--{}=", name);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(prefix)) return std::string(arg.substr(prefix.size()));
  }
  return fallback;
}

}  // namespace kirova::bench
