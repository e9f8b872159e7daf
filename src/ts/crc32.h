// CRC-32/MPEG-2, the checksum that ends every program-specific section.
#pragma once

#include <cstdint>
#include <span>

namespace kirova::ts {

// Polynomial 0x04C11DB7, initial value 0xFFFFFFFF, MSB first, no reflection, no final XOR.
std::uint32_t crc32_mpeg2(std::span<const std::uint8_t> bytes);

}  // namespace kirova::ts
