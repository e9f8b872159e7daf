// UTF-8 decoding of good and malformed bytes, and encoding back.
#include "htmldraw/text/utf8.h"

#include <gtest/gtest.h>

namespace htmldraw::text::internal {
namespace {

TEST(Utf8Test, DecodesOneCharacterOrOneReplacementByte) {
  struct Case {
    std::string bytes;
    char32_t codepoint;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xc3\xa9", U'é', 2},
      {"\xe2\x86\x92", U'→', 3},
      {"\xf0\x9f\x99\x82", U'\U0001F642', 4},
      {"\xc0\xaf", 0xFFFD, 1},          // overlong "/"
      {"\xed\xa0\x80", 0xFFFD, 1},      // a surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xe2\x86", 0xFFFD, 1},          // cut short
      {"\xe2"
       "A",
       0xFFFD, 1},  // continuation missing
      {"\x80", 0xFFFD, 1},
      {"\xff", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Decoded d = decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.codepoint, c.codepoint);
    EXPECT_EQ(d.length, c.length);
  }
}

TEST(Utf8Test, EncodesWhatItDecodes) {
  for (char32_t c : {U'\0', U'A', U'\x7f', U'\x80', U'é', U'\x7ff', U'\x800', U'→', U'\xffff', U'\U00010000',
                     U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, c);
    Decoded d = decode_utf8(bytes, 0);
    EXPECT_EQ(d.codepoint, c);
    EXPECT_EQ(d.length, bytes.size());
  }
}

}  // namespace
}  // namespace htmldraw::text::internal
