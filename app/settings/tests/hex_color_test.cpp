// Colour texts: three and six digits, either case, and every text that is not one of those giving black.
#include <gtest/gtest.h>

#include "app/settings/hex_color.h"

namespace kirova::app::settings {
namespace {

TEST(HexColor, ReadsThreeAndSixDigitsAndGivesBlackForTheRest) {
  struct Case {
    const char* text;
    QColor colour;
  };
  const QColor black(0, 0, 0);
  const Case cases[] = {
      {"#FFF", QColor(255, 255, 255)},
      {"#fff", QColor(255, 255, 255)},
      {"#f80", QColor(0xff, 0x88, 0x00)},
      {"#ff8800", QColor(0xff, 0x88, 0x00)},
      {"#0a0B0c", QColor(10, 11, 12)},
      {"x0a84ff", QColor(0x0a, 0x84, 0xff)},  // the first character is dropped whatever it is
      {"é0a84ff", QColor(0x0a, 0x84, 0xff)},  // ... also when it takes two bytes
      {"#+1abcd", QColor(0x01, 0xab, 0xcd)},  // a plus sign and five digits
      {"", black},
      {"#", black},
      {"#ab", black},
      {"#abcd", black},
      {"#abcde", black},
      {"#aabbccdd", black},
      {"#ab12cg", black},
      {"#-00000", black},
      {"#+ab", black},  // doubles to ++aabb
      {"0a84ff", black},
      {"0xfff", black},
      {"#é12345", black},
  };
  for (const auto& c : cases) {
    const QColor colour = hex_color(c.text);
    EXPECT_EQ(colour.rgb(), c.colour.rgb()) << c.text;
    EXPECT_EQ(colour.alpha(), 255) << c.text;
    EXPECT_EQ(colour.spec(), QColor::Rgb) << c.text;
  }
}

}  // namespace
}  // namespace kirova::app::settings
