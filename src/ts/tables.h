// The two program-specific sections of the stream: the program association and the program map.
#pragma once

#include <cstdint>
#include <vector>

namespace kirova::ts {

// Appends the whole program association section (table_id through CRC_32): 16 bytes.
void write_pat(std::vector<std::uint8_t>& out);

// Appends the whole program map section (table_id through CRC_32): 26 bytes.
void write_pmt(std::vector<std::uint8_t>& out);

}  // namespace kirova::ts
