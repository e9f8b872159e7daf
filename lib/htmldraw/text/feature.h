// An OpenType feature setting as the shaper takes it, and tags written as their four letters.
#pragma once

#include <cstdint>
#include <string_view>

namespace htmldraw::text {

// A tag packed as HarfBuzz packs it: the first character in the high byte.
constexpr std::uint32_t feature_tag(std::string_view four) {
  return (std::uint32_t(std::uint8_t(four[0])) << 24) | (std::uint32_t(std::uint8_t(four[1])) << 16) |
         (std::uint32_t(std::uint8_t(four[2])) << 8) | std::uint32_t(std::uint8_t(four[3]));
}

// One feature over a whole run: 0 turns it off, 1 on, a larger number picks an alternate.
struct Feature {
  std::uint32_t tag = 0;
  std::uint32_t value = 1;
  bool operator==(const Feature&) const = default;
};

}  // namespace htmldraw::text
