// CRC-32/MPEG-2 by a 256-entry table built at compile time.
#include "ts/crc32.h"

#include <array>

namespace kirova::ts {
namespace {

// Works out the effect of each possible top byte over eight shifts, so that the checksum can
// advance by whole bytes with one lookup each.
constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The top byte leaving the register, XORed with the input, picks the entry.
  for (std::uint8_t byte : bytes) crc = (crc << 8) ^ kTable[(crc >> 24) ^ byte];
  return crc;
}

}  // namespace kirova::ts
