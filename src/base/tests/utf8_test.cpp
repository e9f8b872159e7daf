// The lossy decoder and the one-character decoder and encoder against the Unicode standard's replacement of
// maximal subparts, and the edges of each sequence length.
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace kirova::base {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r(R);
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // The standard's own example (Table 3-8): a truncated 4-byte, 3-byte and 2-byte start, then strays.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xE2\x82"
       "A",
       r + "A"},                            // a cut three-byte sequence is one replacement
      {"\xE2\x82", r},                      // cut at the end
      {"\xC0\xAF", r + r},                  // overlong: neither byte starts a sequence
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form: the second byte is out of range
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF0\x9F\x98"
       "x",
       r + "x"},  // a four-byte start missing its last byte
      {"\xFF\xFE", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(lossy_utf8(c.bytes), c.text);
    EXPECT_TRUE(is_utf8(lossy_utf8(c.bytes)));
  }
}

TEST(Utf8Decode, GivesTheCharacterOrTheSubpartItReplaces) {
  struct Case {
    std::string bytes;
    char32_t code;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x86\x92", U'\u2192', 3, true},
      {"\xF0\x9F\x99\x82", U'\U0001F642', 4, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},  // a real U+FFFD is valid
      {"\xE2\x86", 0xFFFD, 2, false},
      {"\xF0\x9F\x99"
       "A",
       0xFFFD, 3, false},
      {"\xC0\xAF", 0xFFFD, 1, false},
      {"\xED\xA0\x80", 0xFFFD, 1, false},
      {"\x80", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Utf8Char d = decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
  }
}

TEST(Utf8Decode, ReadsAndWritesTheEdgesOfEachLength) {
  struct Case {
    std::string bytes;
    char32_t code;
  };
  const Case cases[] = {
      {std::string(1, '\0'), 0},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Utf8Char d = decode_utf8(c.bytes, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.length, c.bytes.size());
    std::string encoded;
    append_utf8(encoded, c.code);
    EXPECT_EQ(encoded, c.bytes);
  }
}

}  // namespace
}  // namespace kirova::base
