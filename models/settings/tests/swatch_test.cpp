// Colour swatches: the palette, the rows that choice and colour options offer (with a swatch of the
// user's own colour), and which values select a swatch.
#include <gtest/gtest.h>

#include "models/settings/swatch.h"

namespace kirova::models {
namespace {

using Kind = FaceOption::Kind;

FaceOption colour_option() { return FaceOption{"accent", "Accent", Kind::colour, {}, "#0a84ff"}; }

std::vector<std::string> values(const std::vector<Swatch>& row) {
  std::vector<std::string> out;
  for (const auto& swatch : row) out.push_back(swatch.value);
  return out;
}

TEST(Swatch, PaletteInOrderWithLowerCaseShades) {
  const auto& palette = Swatch::palette();
  ASSERT_EQ(palette.size(), 7u);
  EXPECT_EQ(values(palette),
            (std::vector<std::string>{"blue", "purple", "pink", "yellow", "green", "teal", "graphite"}));
  EXPECT_EQ(palette[3], (Swatch{"yellow", "Yellow", "#ffd60a", "#a87c00"}));
  for (const auto& swatch : palette) {
    EXPECT_TRUE(is_hex_colour(swatch.dark) && swatch.dark.size() == 7) << swatch.value;
    EXPECT_TRUE(is_hex_colour(swatch.light) && swatch.light.size() == 7) << swatch.value;
  }
  EXPECT_EQ(&Swatch::palette(), &palette) << "built once";
}

TEST(Swatch, AChoiceOfPaletteColoursTakesTheFacesLabelsInItsOrder) {
  FaceOption option{"tone", "Tone", Kind::choice, {{"green", "Forest"}, {"blue", "Sea"}}, "green"};
  auto row = Swatch::choices(option, "green");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (std::vector<Swatch>{{"green", "Forest", "#30d158", "#248a3d"},
                                       {"blue", "Sea", "#0a84ff", "#007aff"}}));
}

TEST(Swatch, OtherOptionsHaveNoRow) {
  const FaceOption options[] = {
      {"tone", "Tone", Kind::choice, {{"green", "Green"}, {"sepia", "Sepia"}}, "green"},
      {"tone", "Tone", Kind::choice, {{"Green", "Green"}}, "Green"},  // ids compare exactly
      {"tone", "Tone", Kind::choice, {}, ""},
      {"show", "Show", Kind::toggle, {}, "true"},
      {"title", "Title", Kind::text, {}, "#fff"},
  };
  for (const auto& option : options) EXPECT_FALSE(Swatch::choices(option, option.default_value)) << option.id;
}

TEST(Swatch, AColourOptionOffersTheShadesAndTheUsersOwnColour) {
  struct Case {
    const char* current;
    std::size_t size;
  };
  const Case cases[] = {
      {"#007AFF", 7},  // the light blue in capitals matches blue
      {"#0a84ff", 7}, {"", 7}, {"green", 7}, {"#12345", 7}, {"#123456", 8}, {"#ABC", 8},
  };
  for (const auto& c : cases) {
    auto row = Swatch::choices(colour_option(), c.current);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->size(), c.size) << c.current;
    EXPECT_EQ((*row)[0], (Swatch{"#0a84ff", "Blue", "#0a84ff", "#007aff"}));
    EXPECT_EQ((*row)[6].value, "#a1a1a6");
    if (c.size == 8) {
      EXPECT_EQ(row->back(), (Swatch{c.current, c.current, c.current, c.current}));
    }
  }
}

TEST(Swatch, MatchesItsValueOrShadesInAnyCase) {
  const auto& blue = Swatch::palette()[0];
  const std::pair<const char*, bool> cases[] = {
      {"blue", true},    {"BLUE", true},    {"Blue", true},    {"#0A84FF", true}, {"#007aff", true},
      {"007aff", false}, {"#0a84f", false}, {"purple", false}, {"", false},       {"blue ", false},
  };
  for (auto [value, expected] : cases) EXPECT_EQ(blue.matches(value), expected) << value;

  // Lower-casing is Unicode's full mapping, not ASCII's.
  Swatch own{"\u00c9T\u00c9", "", "#000000", "#ffffff"};
  EXPECT_TRUE(own.matches("\u00e9t\u00e9"));
  Swatch dotted{"i\u0307x", "", "#000000", "#ffffff"};
  EXPECT_TRUE(dotted.matches("\u0130X")) << "capital I with dot lower-cases to two scalars";
}

}  // namespace
}  // namespace kirova::models
