// PES header: start code, stream id, length, the '10' marker byte, PTS_DTS_flags '10', and the 5-byte PTS.
#include "ts/pes.h"

namespace kirova::ts {

// Builds the fixed-size header in a local array and appends it in one step. pes_packet adds a
// payload behind it, while a caller with several pieces can write the header first and append them
// itself.
void write_pes_header(std::vector<std::uint8_t>& out, std::uint8_t stream_id, std::uint64_t pts,
                      std::size_t payload_size, bool bounded) {
  // The 8 counts the bytes after the length field: two flag bytes, the header length and five PTS
  // bytes. A payload of 299 gives 307, or 01 33. The field has 16 bits, so a bounded payload must
  // not exceed 65527 bytes.
  const std::size_t length = bounded ? payload_size + 8 : 0;
  // The PTS is split into 3, 15 and 15 bits, each group closed by a 1 bit: 63000 becomes 21 00 03
  // EC 31.
  const std::uint8_t header[PES_HEADER_SIZE] = {
      0x00,
      0x00,
      0x01,
      stream_id,
      static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length),
      0x80,  // '10', scrambling 00, priority, alignment, copyright, original all 0
      0x80,  // PTS_DTS_flags '10'
      0x05,  // PES_header_data_length
      static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
      static_cast<std::uint8_t>(pts >> 22),
      static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1),
      static_cast<std::uint8_t>(pts >> 7),
      static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1),
  };
  out.insert(out.end(), std::begin(header), std::end(header));
}

std::vector<std::uint8_t> pes_packet(std::uint8_t stream_id, std::uint64_t pts,
                                     std::span<const std::uint8_t> payload, bool bounded) {
  std::vector<std::uint8_t> packet;
  packet.reserve(PES_HEADER_SIZE + payload.size());
  write_pes_header(packet, stream_id, pts, payload.size(), bounded);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

}  // namespace kirova::ts
