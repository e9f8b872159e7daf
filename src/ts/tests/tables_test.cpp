// The program tables and their CRC against the bytes a demuxer expects.
#include "ts/tables.h"

#include <gtest/gtest.h>

#include <string_view>

#include "ts/crc32.h"
#include "ts/tests/hex.h"

namespace kirova::ts {
namespace {

using testing::hex;

TEST(Crc32Mpeg2, MatchesTheCatalogueCheckValue) {
  std::string_view check = "123456789";
  EXPECT_EQ(crc32_mpeg2({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x0376E6E7u);
  EXPECT_EQ(crc32_mpeg2({}), 0xFFFFFFFFu);
}

TEST(Tables, AssociationSectionIsByteExact) {
  std::vector<std::uint8_t> out;
  write_pat(out);
  // table_id 00, syntax 1 '0' 11 + section_length 13, transport_stream_id 1, 11 version 0 current 1,
  // section 0, last 0, program 1 on 111 + PID 0x1000, CRC_32.
  EXPECT_EQ(out, hex("00 B0 0D 00 01 C1 00 00 00 01 F0 00 2A B1 04 B2"));
}

TEST(Tables, MapSectionIsByteExact) {
  std::vector<std::uint8_t> out;
  write_pmt(out);
  // table_id 02, section_length 23, program 1, version 0 current 1, sections 0/0, PCR_PID 0x0100,
  // program_info_length 0, H.264 on 0x0100, AAC ADTS on 0x0101, no ES descriptors, CRC_32.
  EXPECT_EQ(out, hex("02 B0 17 00 01 C1 00 00 E1 00 F0 00 1B E1 00 F0 00 0F E1 01 F0 00 2F 44 B9 9B"));
}

TEST(Tables, SectionCrcCoversEverythingBeforeIt) {
  // Running the CRC over a whole section including its own CRC gives 0: the check a demuxer makes.
  for (auto write : {write_pat, write_pmt}) {
    std::vector<std::uint8_t> out{0x99};  // sections append after whatever is there
    write(out);
    EXPECT_EQ(out.front(), 0x99);
    EXPECT_EQ(crc32_mpeg2(std::span(out).subspan(1)), 0u);
  }
}

}  // namespace
}  // namespace kirova::ts
