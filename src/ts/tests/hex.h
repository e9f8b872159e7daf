// Byte lists written out in tests as hexadecimal text: "47 40 00 30".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::ts::testing {

// Builds expected byte lists from hexadecimal text, runs of one value and joined pieces, so that a
// test can spell out a whole packet.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    // Digits pair up even across a space, and a single digit left at the end adds no byte.
    if (digits.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

inline std::vector<std::uint8_t> repeated(std::uint8_t byte, std::size_t count) {
  // Parentheses choose the count-and-value constructor; braces would mean a list of two elements.
  return std::vector<std::uint8_t>(count, byte);
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace kirova::ts::testing
