// PES headers: the length field and the PTS bit layout with its markers and 33-bit wrap.
#include "ts/pes.h"

#include <gtest/gtest.h>

#include "ts/tests/hex.h"

namespace kirova::ts {
namespace {

using testing::hex;

// Compares PES headers byte for byte over a table of inputs, then checks a small packet with its
// payload. A row holds the arguments of one write_pes_header call and the 14 bytes it must append.
struct PesCase {
  const char* name;
  std::uint8_t stream_id;
  std::uint64_t pts;
  std::size_t payload_size;
  bool bounded;
  std::vector<std::uint8_t> header;
};

TEST(PesHeader, FieldsAreByteExact) {
  // An unbounded payload of 1000 still gives length 00 00, while an empty bounded one gives 8. The
  // row at 2^33 + 63000 must end in the same PTS bytes as plain 63000.
  const PesCase cases[] = {
      // start code, stream_id, PES_packet_length, '10' flags, PTS_DTS_flags '10', header length 5, PTS
      {"video tick 0", 0xE0, 63000, 1000, false, hex("00 00 01 E0 00 00 80 80 05 21 00 03 EC 31")},
      {"audio of 23 frames", 0xC0, 63000, 299, true, hex("00 00 01 C0 01 33 80 80 05 21 00 03 EC 31")},
      {"pts 0", 0xE0, 0, 0, false, hex("00 00 01 E0 00 00 80 80 05 21 00 01 00 01")},
      {"largest pts", 0xE0, (std::uint64_t{1} << 33) - 1, 0, false,
       hex("00 00 01 E0 00 00 80 80 05 2F FF FF FF FF")},
      {"pts wraps at 2^33", 0xE0, (std::uint64_t{1} << 33) + 63000, 0, false,
       hex("00 00 01 E0 00 00 80 80 05 21 00 03 EC 31")},
      {"empty bounded", 0xC0, 107160, 0, true, hex("00 00 01 C0 00 08 80 80 05 21 00 07 45 31")},
  };
  for (const auto& c : cases) {
    // The header is appended, so each row needs an empty list.
    std::vector<std::uint8_t> out;
    write_pes_header(out, c.stream_id, c.pts, c.payload_size, c.bounded);
    EXPECT_EQ(out, c.header) << c.name;
  }
}

TEST(PesPacket, PayloadFollowsTheHeader) {
  const std::vector<std::uint8_t> payload = hex("FF F1 4C 80");
  // Four payload bytes and 8 of header make the length 0C.
  EXPECT_EQ(pes_packet(0xC0, 63000, payload, true),
            hex("00 00 01 C0 00 0C 80 80 05 21 00 03 EC 31 FF F1 4C 80"));
}

}  // namespace
}  // namespace kirova::ts
