// Parsing and ordering of dotted versions.
#include "updates/version.h"

#include <algorithm>

namespace kirova::app {

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  version.text_ = std::string(text);
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const auto part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    version.parts_.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return version;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  const auto count = std::max(parts_.size(), other.parts_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto a = i < parts_.size() ? parts_[i] : 0;
    const auto b = i < other.parts_.size() ? other.parts_[i] : 0;
    if (a != b) return a <=> b;
  }
  return std::strong_ordering::equal;
}

}  // namespace kirova::app
