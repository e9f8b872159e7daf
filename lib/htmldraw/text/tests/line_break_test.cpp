// Line-break opportunities and the character boundaries used for breaking inside words.
#include "htmldraw/text/line_break.h"

#include <gtest/gtest.h>

namespace htmldraw::text {
namespace {

std::string describe(const std::vector<BreakOpportunity>& breaks) {
  std::string out;
  for (const auto& b : breaks) out += std::to_string(b.offset) + (b.mandatory ? "! " : " ");
  return out;
}

TEST(LineBreakTest, FindsUax14Opportunities) {
  struct Case {
    const char* text;
    const char* breaks;  // offsets where a line may begin, "!" when it must
  };
  const Case cases[] = {
      {"", ""},
      {"word", ""},
      {"hello world", "6 "},
      {"a  b", "3 "},        // after the run of spaces
      {"well-known", "5 "},  // after a hyphen
      {"a\nb", "2! "},
      {"end\n", "4! "},       // a final hard break is listed
      {"a\r\nb", "3! "},      // CR LF is one break
      {"no\u00a0break", ""},  // no-break space
      {"don't", ""},
      {"1.5 kg", "4 "},
      {"(tv) on", "5 "},
      {"中文字", "3 6 "},  // between ideographs
      {"a\u200bb", "4 "},  // after a zero-width space
      // Between two ASCII characters, the browser's own pairs rather than UAX #14's.
      {"14 km/h", "3 "},          // none after a solidus
      {"a/long/url?q=1", "11 "},  // after '?'
      {"wait!really", ""},        // none after '!'
      {"x|y", ""},
      {"f(x).(y)", "5 "},         // before an opening bracket after '.'
      {"ABCD-1234 -5", "5 10 "},  // after '-' before a digit only after a letter or digit
      {"ab-cd", "3 "},
      {"\u00e9t\u00e9-2", ""},  // a non-ASCII letter before '-' doesn't count as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(line_breaks(c.text)), c.breaks);
  }
}

TEST(LineBreakTest, BreaksAnywhereAddCharacterBoundariesButNotBeforeMarks) {
  EXPECT_EQ(describe(line_breaks_anywhere("ab cd")), "1 2 3 4 ");
  EXPECT_EQ(describe(line_breaks_anywhere("a\nbc")), "1 2! 3 ");
  // "é" as e + combining acute: no boundary between them.
  EXPECT_EQ(describe(line_breaks_anywhere("xe\u0301y")), "1 4 ");
  EXPECT_EQ(character_boundaries("xe\u0301y"), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(character_boundaries("a→b"), (std::vector<std::size_t>{1, 4}));
  EXPECT_TRUE(character_boundaries("a").empty());
  EXPECT_TRUE(character_boundaries("").empty());
}

TEST(LineBreakTest, BrokenUtf8GivesInRangeOffsets) {
  const std::string texts[] = {"\xff\xfe\xfd", "a \xe2\x82", "\xc3", "ok \xf0\x9f"};
  for (const std::string& text : texts) {
    for (const auto& b : line_breaks_anywhere(text)) {
      EXPECT_GT(b.offset, 0u);
      EXPECT_LE(b.offset, text.size());
    }
  }
}

}  // namespace
}  // namespace htmldraw::text
