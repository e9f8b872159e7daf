// Transport packets: headers, adaptation fields, PCR bytes, continuity, and whole packets of each kind.
#include "ts/muxer.h"

#include <gtest/gtest.h>

#include "ts/constants.h"
#include "ts/tests/hex.h"

namespace kirova::ts {
namespace {

using testing::concat;
using testing::hex;
using testing::repeated;

// Compares the muxer's output byte for byte with packets spelled out in hex. Payloads count
// upwards, wrapping after 255, so a lost, repeated or shifted byte shows up. The static packetize
// is driven directly with a counter the test owns, while the other methods run on a fresh Muxer
// per test, whose counters start at 0.
std::vector<std::uint8_t> numbered(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Copies one packet out of the stream. It does not check the range, so the tests assert the
// stream's size before they call it.
std::vector<std::uint8_t> packet(const std::vector<std::uint8_t>& stream, std::size_t index) {
  return {stream.begin() + static_cast<std::ptrdiff_t>(index * TS_PACKET_SIZE),
          stream.begin() + static_cast<std::ptrdiff_t>((index + 1) * TS_PACKET_SIZE)};
}

TEST(Muxer, FirstTablesAreByteExactAndCountOnTheirOwnPids) {
  Muxer muxer;
  std::vector<std::uint8_t> out;
  muxer.write_tables(out);
  ASSERT_EQ(out.size(), 2 * TS_PACKET_SIZE);
  // sync, unit start + PID 0, adaptation and payload + CC 0, adaptation_field_length 166, flags 00,
  // stuffing, pointer_field 00, the section.
  EXPECT_EQ(packet(out, 0), concat({hex("47 40 00 30 A6 00"), repeated(0xFF, 165),
                                    hex("00 00 B0 0D 00 01 C1 00 00 00 01 F0 00 2A B1 04 B2")}));
  // The map section is 10 bytes longer than the association section, so the stuffing shrinks from
  // 165 to 155 bytes and the length from A6 to 9C.
  EXPECT_EQ(
      packet(out, 1),
      concat({hex("47 50 00 30 9C 00"), repeated(0xFF, 155),
              hex("00 02 B0 17 00 01 C1 00 00 E1 00 F0 00 1B E1 00 F0 00 0F E1 01 F0 00 2F 44 B9 9B")}));

  // Clearing the bytes leaves the muxer's counters alone, so both PIDs now show count 1.
  out.clear();
  muxer.write_tables(out);
  EXPECT_EQ(out[3], 0x31);
  EXPECT_EQ(out[TS_PACKET_SIZE + 3], 0x31);
}

// One packetize call and its result: `left` bytes are offered and `carried` of them must fit. The
// head and the carried bytes together make 188 in every row.
struct PacketCase {
  const char* name;
  std::size_t left;
  std::optional<std::uint64_t> pcr;
  bool random_access;
  std::size_t carried;
  std::vector<std::uint8_t> head;  // header and adaptation field, before the payload
};

TEST(Muxer, PacketizeFillsEachPacketAsFarAsItCan) {
  // The short tail of 10 bytes shows the sum: 183 - 10 = 173 (AD), made up of the flags byte and
  // 172 bytes of stuffing.
  const PacketCase cases[] = {
      {"184 left: no adaptation field", 184, std::nullopt, false, 184, hex("47 01 00 10")},
      {"more than a packet", 500, std::nullopt, false, 184, hex("47 01 00 10")},
      {"183 left: adaptation field of length 0", 183, std::nullopt, false, 183, hex("47 01 00 30 00")},
      {"182 left: a stuffing flags byte", 182, std::nullopt, false, 182, hex("47 01 00 30 01 00")},
      {"a short tail is stuffed", 10, std::nullopt, false, 10,
       concat({hex("47 01 00 30 AD 00"), repeated(0xFF, 172)})},
      {"random access alone", 500, std::nullopt, true, 182, hex("47 01 00 30 01 40")},
      {"PCR", 500, 0, false, 176, hex("47 01 00 30 07 10 00 00 00 00 7E 00")},
      {"PCR of a key picture", 500, 0, true, 176, hex("47 01 00 30 07 50 00 00 00 00 7E 00")},
      // base 45000, extension 0 (tick 1 at 2 frames a second)
      {"PCR 45000 x 300", 500, 45000 * 300, false, 176, hex("47 01 00 30 07 10 00 00 57 E4 7E 00")},
      // base 1: its low bit in the top of byte 5; extension 299 across bytes 5 and 6
      {"PCR extension", 500, 599, false, 176, hex("47 01 00 30 07 10 00 00 00 00 FF 2B")},
      // the base is taken modulo 2^33
      {"PCR base wraps", 500, ((std::uint64_t{1} << 33) + 1) * 300 + 299, false, 176,
       hex("47 01 00 30 07 10 00 00 00 00 FF 2B")},
      {"nothing left: all stuffing, counter kept", 0, std::nullopt, false, 0,
       concat({hex("47 01 00 30 B7 00"), repeated(0xFF, 182)})},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out;
    // A new counter for each row, so its value afterwards tells whether this one call counted.
    std::uint8_t continuity = 0;
    const auto data = numbered(c.left);
    EXPECT_EQ(Muxer::packetize(out, PID_VIDEO, false, continuity, c.pcr, c.random_access, data), c.carried)
        << c.name;
    // Stops the test here if the packet is short, before the ranges below could run past its end.
    ASSERT_EQ(out.size(), TS_PACKET_SIZE) << c.name;
    EXPECT_EQ(std::vector(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head)
        << c.name;
    EXPECT_EQ(std::vector(out.begin() + static_cast<std::ptrdiff_t>(c.head.size()), out.end()),
              std::vector(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.carried)))
        << c.name;
    EXPECT_EQ(continuity, c.carried > 0 ? 1 : 0) << c.name;
  }
}

TEST(Muxer, ContinuityCounterWrapsInItsFourBits) {
  std::uint8_t continuity = 14;
  const auto data = numbered(184);
  std::vector<std::uint8_t> written;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> out;
    Muxer::packetize(out, PID_AUDIO, i == 0, continuity, std::nullopt, false, data);
    written.push_back(out[3]);
  }
  // The counter reaches 16 on the third packet, but only its low four bits are written, so 1F is
  // followed by 10.
  EXPECT_EQ(written, hex("1E 1F 10"));
  // The byte itself overflows from 255 to 0. As 256 is a multiple of 16, the four-bit sequence
  // still goes from 15 to 0 without a jump.
  continuity = 255;
  std::vector<std::uint8_t> out;
  Muxer::packetize(out, PID_AUDIO, true, continuity, std::nullopt, false, data);
  EXPECT_EQ(hex("47 41 01 1F"), std::vector(out.begin(), out.begin() + 4));
  EXPECT_EQ(continuity, 0);
}

TEST(Muxer, SmallVideoPesFitsInOnePacketWithThePcr) {
  Muxer muxer;
  std::vector<std::uint8_t> out;
  // 14 header bytes + 6 delimiter bytes + 20 = a 40-byte PES.
  const auto access_unit = numbered(20);
  muxer.write_video(out, 63000, 0, true, access_unit);
  // The adaptation field takes 183 - 40 = 143 bytes (8F): flags, six PCR bytes and 136 of
  // stuffing. Flags 50 join the PCR and random access bits.
  EXPECT_EQ(
      out, concat({hex("47 41 00 30 8F 50 00 00 00 00 7E 00"), repeated(0xFF, 136),
                   hex("00 00 01 E0 00 00 80 80 05 21 00 03 EC 31"), hex("00 00 00 01 09 F0"), access_unit}));
}

TEST(Muxer, LongVideoPesRunsOverPlainPacketsAndPadsTheLast) {
  Muxer muxer;
  std::vector<std::uint8_t> out;
  // 176 in the first packet, 184 in the second, 10 in the third: a PES of 370 bytes.
  muxer.write_video(out, 108000, 45000 * 300, false, numbered(370 - 20));
  ASSERT_EQ(out.size(), 3 * TS_PACKET_SIZE);
  // The PCR base 45000 is stored shifted right by one, as 22500, which is 57 E4.
  EXPECT_EQ(std::vector(out.begin(), out.begin() + 12), hex("47 41 00 30 07 10 00 00 57 E4 7E 00"));
  // The second packet has no unit start and no adaptation field, and its count is 1.
  EXPECT_EQ(std::vector(out.begin() + 188, out.begin() + 192), hex("47 01 00 11"));
  EXPECT_EQ(std::vector(out.begin() + 376, out.begin() + 382), hex("47 01 00 32 AD 00"));
}

TEST(Muxer, AudioOfTwentyThreeFramesTakesTwoPackets) {
  Muxer muxer;
  std::vector<std::uint8_t> out;
  // The muxer does not parse the audio, so counting bytes can stand in for ADTS frames.
  const auto adts = numbered(299);
  muxer.write_audio(out, 63000, adts);
  ASSERT_EQ(out.size(), 2 * TS_PACKET_SIZE);
  const auto pes = concat({hex("00 00 01 C0 01 33 80 80 05 21 00 03 EC 31"), adts});
  ASSERT_EQ(pes.size(), 313u);
  // Audio carries neither PCR nor random access, so the first packet takes a full 184 bytes.
  EXPECT_EQ(packet(out, 0), concat({hex("47 41 01 10"), std::vector(pes.begin(), pes.begin() + 184)}));
  // The other 129 bytes leave an adaptation field of 183 - 129 = 54 (36): flags and 53 bytes of
  // stuffing.
  EXPECT_EQ(packet(out, 1), concat({hex("47 01 01 31 36 00"), repeated(0xFF, 53),
                                    std::vector(pes.begin() + 184, pes.end())}));
}

}  // namespace
}  // namespace kirova::ts
