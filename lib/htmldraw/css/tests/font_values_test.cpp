// font-feature-settings, font-variant-ligatures and the font-variant shorthand: what each declaration
// reads as, and which are invalid (and so dropped by the cascade).
#include <gtest/gtest.h>

#include "htmldraw/css/font_values.h"
#include "htmldraw/css/tests/test_support.h"

namespace htmldraw::css {
namespace {

using testing::typed_value;
using testing::values_of;

TEST(FontFeatureSettings, ReadsTagsWithTheirValues) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<FontFeature>> features;  // nothing: invalid
  };
  // Expected tags are built by feature_tag itself, so the table does not depend on how a tag is
  // represented.
  const auto tag = [](std::string_view t) { return feature_tag(t); };
  // A setting without a value counts as 1, on is 1 and off is 0. A repeated tag is not merged:
  // both entries stay in source order. Spaces count towards the four characters, so 'a b ' is a
  // valid tag. An empty list (normal) is a valid result and differs from nullopt, which marks a
  // refused text.
  const Case cases[] = {
      {"normal", std::vector<FontFeature>{}},
      {"\"zero\"", std::vector<FontFeature>{{tag("zero"), 1}}},
      {"'calt' 0", std::vector<FontFeature>{{tag("calt"), 0}}},
      {"\"tnum\" on, 'calt' off", std::vector<FontFeature>{{tag("tnum"), 1}, {tag("calt"), 0}}},
      {"'ss01' 1, \"cv05\" 3", std::vector<FontFeature>{{tag("ss01"), 1}, {tag("cv05"), 3}}},
      {"'zero', 'zero' 0", std::vector<FontFeature>{{tag("zero"), 1}, {tag("zero"), 0}}},
      {"'a b '", std::vector<FontFeature>{{tag("a b "), 1}}},
      {"'zer'", std::nullopt},          // three characters
      {"'zeros'", std::nullopt},        // five
      {"'z\xc3\xa9ro'", std::nullopt},  // not ASCII
      {"zero", std::nullopt},           // an ident, not a string
      {"'zero' -1", std::nullopt},
      {"'zero' 1.5", std::nullopt},
      {"'zero' yes", std::nullopt},
      {"'zero' 1 2", std::nullopt},
      {"'zero',", std::nullopt},
      {"'zero' 'calt'", std::nullopt},  // a comma is needed between settings
      {"normal, 'zero'", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = typed_value<FontFeatureSettings>(PropertyId::font_feature_settings, c.text);
    // Comparing presence on both sides lets the check below dereference the expected list whenever
    // a value was read.
    ASSERT_EQ(v.has_value(), c.features.has_value());
    if (v) {
      EXPECT_EQ(v->features, *c.features);
    }
  }
}

TEST(FontVariantLigatures, ReadsEachKindOnce) {
  using S = FontVariantLigatures::State;
  struct Case {
    std::string_view text;
    std::optional<FontVariantLigatures> value;
  };
  // The states stand in the order common, discretionary, historical, contextual, and a kind the
  // text does not name stays normal. Thus no-contextual changes just the fourth, while none turns
  // off all four. Naming one kind twice, even with opposite meanings, makes the whole value
  // invalid.
  const Case cases[] = {
      {"normal", FontVariantLigatures{}},
      {"none", FontVariantLigatures{S::off, S::off, S::off, S::off}},
      {"no-contextual", FontVariantLigatures{S::normal, S::normal, S::normal, S::off}},
      {"discretionary-ligatures no-common-ligatures",
       FontVariantLigatures{S::off, S::on, S::normal, S::normal}},
      {"historical-ligatures contextual", FontVariantLigatures{S::normal, S::normal, S::on, S::on}},
      {"contextual no-contextual", std::nullopt},
      {"none contextual", std::nullopt},
      {"small-caps", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = typed_value<FontVariantLigatures>(PropertyId::font_variant_ligatures, c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.value);
    }
  }
}

// The shorthand sets all four longhands: the words it names, the rest to their initial values.
TEST(FontVariant, SortsItsWordsIntoTheLonghands) {
  using P = PropertyId;
  // The defaults let a row leave out what it does not exercise: a numeric of 0 means the longhand
  // is expected to be initial, not to hold empty flags.
  struct Case {
    std::string_view text;
    bool valid;
    std::string_view caps;       // keyword text, "" for initial
    std::uint32_t numeric = 0;   // flags
    bool ligatures_off = false;  // common ligatures turned off
  };
  using namespace numeric_flag;
  // Words may come in any order, but two from the same group, such as small-caps with petite-caps,
  // are refused, and none or inherit cannot be combined with others. The historical-forms row
  // shows that the word is accepted; no column records where it goes.
  const Case cases[] = {
      {"normal", true, ""},
      {"none", true, "", 0, true},
      {"small-caps", true, "small-caps"},
      {"tabular-nums slashed-zero", true, "", tabular | slashed_zero},
      {"no-common-ligatures all-small-caps tabular-nums", true, "all-small-caps", tabular, true},
      {"slashed-zero historical-forms", true, "", slashed_zero},
      {"small-caps petite-caps", false, ""},
      {"tabular-nums proportional-nums", false, ""},
      {"none small-caps", false, ""},
      {"small-caps inherit", false, ""},
      {"bold", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An invalid shorthand yields an empty list rather than a partial one, so a refused row has
    // nothing more to compare.
    auto out = parse_property("font-variant", values_of(c.text));
    ASSERT_EQ(!out.empty(), c.valid);
    if (!c.valid) continue;
    ASSERT_EQ(out.size(), 4u);
    for (const auto& [id, v] : out) {
      if (id == P::font_variant_caps) {
        if (c.caps.empty()) {
          EXPECT_EQ(v.wide, Value::Wide::initial);
        } else {
          // The keyword is an index into keywords(id). It has to be checked first, because a
          // negative one cast to size_t would index far outside the list.
          ASSERT_GE(v.keyword, 0);
          EXPECT_EQ(keywords(id)[static_cast<std::size_t>(v.keyword)], c.caps);
        }
      } else if (id == P::font_variant_numeric) {
        // Flags are compared whole, so a stray extra bit fails the row as much as a missing one.
        EXPECT_EQ(c.numeric == 0 ? v.wide == Value::Wide::initial : v.flags == c.numeric, true);
      } else if (id == P::font_variant_ligatures && c.ligatures_off) {
        // Ligatures are held as a typed value, so its presence is asserted before std::get reads
        // from it. Only the common state is compared, which fits both none and
        // no-common-ligatures.
        ASSERT_TRUE(v.typed);
        EXPECT_EQ(std::get<FontVariantLigatures>(*v.typed).common, FontVariantLigatures::State::off);
      }
    }
  }
}

// font resets every font-variant longhand and font-feature-settings; its small-caps sets the caps.
TEST(FontVariant, TheFontShorthandResetsAndSetsCaps) {
  auto out = parse_property("font", values_of("small-caps bold 12px Inter"));
  ASSERT_FALSE(out.empty());
  // Both start false, so a longhand missing from the shorthand's output fails the test just as a
  // wrong value does.
  bool caps = false, settings = false;
  for (const auto& [id, v] : out) {
    if (id == PropertyId::font_variant_caps) {
      // The sign test comes first so that && stops before a negative index reaches the keyword
      // list.
      caps = v.keyword >= 0 && keywords(id)[static_cast<std::size_t>(v.keyword)] == "small-caps";
    }
    if (id == PropertyId::font_feature_settings) settings = v.wide == Value::Wide::initial;
  }
  EXPECT_TRUE(caps);
  EXPECT_TRUE(settings);
}

}  // namespace
}  // namespace htmldraw::css
