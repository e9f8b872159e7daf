#include "base/reader.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace kirova::base {
namespace {

// A source that hands out its bytes a few at a time, so lines and counts cross buffer fills.
BufferedReader::Source trickle(std::string bytes, std::size_t step) {
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), step, offset](char* buffer, std::size_t size) -> Result<std::size_t> {
    const std::size_t take = std::min({step, size, bytes.size() - *offset});
    bytes.copy(buffer, take, *offset);
    *offset += take;
    return take;
  };
}

TEST(BufferedReader, LinesKeepTheirLineFeedAndStopAtTheLimit) {
  BufferedReader reader(trickle("first\r\nsecond line\nrest", 3), 4);
  EXPECT_EQ(reader.read_line(100).value(), "first\r\n");
  EXPECT_EQ(reader.read_line(6).value(), "second");
  EXPECT_EQ(reader.read_line(100).value(), " line\n");
  EXPECT_EQ(reader.read_line(100).value(), "rest");
  EXPECT_EQ(reader.read_line(100).value(), "");
}

TEST(BufferedReader, ByteCountsCrossTheBufferAndEndShortAtTheEnd) {
  std::string big(100000, 'b');
  BufferedReader reader(trickle("head\n" + big + "tail", 7000), 8192);
  EXPECT_EQ(reader.read_line(100).value(), "head\n");
  EXPECT_EQ(reader.read_bytes(big.size()).value(), big);
  EXPECT_EQ(reader.read_bytes(10).value(), "tail");
}

TEST(BufferedReader, ASourceFailureIsReturned) {
  BufferedReader reader([](char*, std::size_t) -> Result<std::size_t> { return fail("reset"); });
  EXPECT_EQ(reader.read_line(10).error().to_string(), "reset");
  EXPECT_EQ(reader.read_bytes(10).error().to_string(), "reset");
}

TEST(Utf8, FaultsNameTheOffendingByte) {
  struct Case {
    std::string bytes;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {"plain ascii", std::nullopt},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
      {"ab\xFF", "invalid byte 0xFF at offset 2"},
      {"\xC0\x80", "invalid byte 0xC0 at offset 0"},          // overlong NUL
      {"\xE0\x80\x80", "invalid byte 0x80 at offset 1"},      // overlong three-byte form
      {"\xED\xA0\x80", "invalid byte 0xA0 at offset 1"},      // a surrogate
      {"\xF4\x90\x80\x80", "invalid byte 0x90 at offset 1"},  // past U+10FFFF
      {"x\xE2\x82", "a sequence cut short at offset 1"},
      {"\xE2(\x82", "invalid byte 0x28 at offset 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_fault(c.bytes), c.fault) << c.bytes;
}

}  // namespace
}  // namespace kirova::base
