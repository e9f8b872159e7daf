// PES packets with a PTS and nothing else in the optional header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kirova::ts {

inline constexpr std::size_t PES_HEADER_SIZE = 14;

// Appends the 14-byte PES header. PES_packet_length is payload_size + 8 when bounded, else 0 (video of any
// size). The PTS is taken modulo 2^33.
void write_pes_header(std::vector<std::uint8_t>& out, std::uint8_t stream_id, std::uint64_t pts,
                      std::size_t payload_size, bool bounded);

// The header followed by the payload.
std::vector<std::uint8_t> pes_packet(std::uint8_t stream_id, std::uint64_t pts,
                                     std::span<const std::uint8_t> payload, bool bounded);

}  // namespace kirova::ts
