// Versions of dotted numbers ("1.10.2"), compared part by part as numbers; a missing part counts as 0.
// Only such versions are accepted, so a version can safely name a folder.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::app {

class Version {
 public:
  // None unless `text` is one or more parts of 1 to 9 digits joined by single dots.
  static std::optional<Version> parse(std::string_view text);

  const std::string& text() const { return text_; }
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }

 private:
  std::string text_;
  std::vector<std::uint32_t> parts_;
};

}  // namespace kirova::app
