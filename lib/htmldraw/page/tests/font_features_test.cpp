// The OpenType features a page's text is shaped with: which font-variant-*, font-feature-settings
// and letter-spacing give which features, and that they reach the drawn glyphs.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../text/tests/font_files.h"
#include "htmldraw/page/font_features.h"
#include "htmldraw/page/page.h"
#include "htmldraw/page/small_caps.h"

namespace htmldraw {
namespace {

using css::feature_tag;
using State = css::FontVariantLigatures::State;

// Features are checked at three depths. The first test edits a default style through features_of
// and compares the resulting list; the page tests draw a line of Inter and compare whole pictures
// byte for byte, where equal means the same glyphs in the same places; and the small capitals are
// also shaped directly, to read each glyph's size and offset. The picture tests pair equalities
// with a difference, since a feature that did nothing would satisfy the equalities alone.
std::vector<css::FontFeature> features_of(void (*set)(style::ComputedStyle&)) {
  style::ComputedStyle s;
  set(s);
  return page::opentype_features(s);
}

// The lists are compared as vectors, so the order of the entries and any repeated tag count, not
// just which features are present.
TEST(OpenTypeFeatures, FollowTheVariantsAndSettingsInOrder) {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*set)(style::ComputedStyle&);
    std::vector<css::FontFeature> features;
  };
  const Case cases[] = {
      {"all normal", [](style::ComputedStyle&) {}, {}},
      {"letter spacing turns off the optional ligatures and contextual alternates",
       [](style::ComputedStyle& s) { s.letter_spacing = 0.5f; },
       {{feature_tag("liga"), 0}, {feature_tag("clig"), 0}, {feature_tag("calt"), 0}}},
      {"negative letter spacing too",
       [](style::ComputedStyle& s) { s.letter_spacing = -1; },
       {{feature_tag("liga"), 0}, {feature_tag("clig"), 0}, {feature_tag("calt"), 0}}},
      {"letter spacing keeps discretionary ligatures off even when asked for",
       [](style::ComputedStyle& s) {
         // The request for discretionary ligatures leaves no dlig entry at all, neither 1 nor 0:
         // the list is the same as for spacing alone.
         s.letter_spacing = 2;
         s.font_variant_ligatures.discretionary = State::on;
       },
       {{feature_tag("liga"), 0}, {feature_tag("clig"), 0}, {feature_tag("calt"), 0}}},
      {"an explicit setting comes last and wins over letter spacing",
       [](style::ComputedStyle& s) {
         // Repeated tags are not merged. calt is listed twice, first 0 from the spacing and then 1
         // from the setting, and the later entry is the one that holds.
         s.letter_spacing = 2;
         s.font_feature_settings.features = {{feature_tag("calt"), 1}};
       },
       {{feature_tag("liga"), 0},
        {feature_tag("clig"), 0},
        {feature_tag("calt"), 0},
        {feature_tag("calt"), 1}}},
      {"ligature states",
       [](style::ComputedStyle& s) {
         // The states are given in member order. The first one governs two tags, liga and clig, so
         // four states make five entries.
         s.font_variant_ligatures = {State::off, State::on, State::on, State::off};
       },
       {{feature_tag("liga"), 0},
        {feature_tag("clig"), 0},
        {feature_tag("dlig"), 1},
        {feature_tag("hlig"), 1},
        {feature_tag("calt"), 0}}},
      {"all-small-caps",
       [](style::ComputedStyle& s) { s.font_variant_caps = style::FontVariantCaps::all_small_caps; },
       {{feature_tag("smcp"), 1}, {feature_tag("c2sc"), 1}}},
      {"historical forms",
       [](style::ComputedStyle& s) {
         s.font_variant_alternates = style::FontVariantAlternates::historical_forms;
       },
       {{feature_tag("hist"), 1}}},
      {"numeric",
       [](style::ComputedStyle& s) {
         // The list has an order of its own, whatever order the members are set in: onum comes
         // before tnum although tabular figures are set first here.
         s.font_variant_numeric.tabular_nums = true;
         s.font_variant_numeric.oldstyle_nums = true;
         s.font_variant_numeric.stacked_fractions = true;
         s.font_variant_numeric.ordinal = true;
         s.font_variant_numeric.slashed_zero = true;
       },
       {{feature_tag("onum"), 1},
        {feature_tag("tnum"), 1},
        {feature_tag("afrc"), 1},
        {feature_tag("ordn"), 1},
        {feature_tag("zero"), 1}}},
  };
  for (const Case& c : cases) {
    // Names the case in the failure message, since all of them share the one expectation below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(features_of(c.set), c.features);
  }
}

class FontFeaturePageTest : public ::testing::Test {
 protected:
  // Without the font file the page tests are skipped, not failed; the feature list test above
  // needs no font and still runs.
  void SetUp() override {
    const std::string inter = std::string(text::testing::inter_dir) + "Inter-Regular.otf";
    if (!std::filesystem::exists(inter)) GTEST_SKIP() << "no Inter at " << inter;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(inter)).has_value());
  }

  // The picture of one line of Inter at 48 px styled by `css`.
  std::vector<std::uint8_t> draw(std::string_view text, std::string_view css) {
    // `css` follows the font shorthand, which resets the variant and feature properties; placed
    // before it, the declarations under test would be lost. The text goes in unescaped, so a
    // caller can pass tags as well.
    std::string html = "<body style=\"margin:0\"><div style=\"font: 48px Inter; " + std::string(css) + "\">" +
                       std::string(text) + "</div>";
    auto page = prepare_page(html);
    EXPECT_TRUE(page.has_value());
    // One fixed size for every picture, so that two results differ only by their pixels and never
    // by their length.
    Viewport viewport;
    viewport.width = 320;
    viewport.height = 64;
    auto picture = render(*page, {fonts_, viewport, nullptr});
    EXPECT_TRUE(picture.has_value()) << (picture ? "" : picture.error());
    // Two failed renders would compare equal as empty vectors; the expectation above has by then
    // already marked the test as failed.
    return picture ? picture->rgba : std::vector<std::uint8_t>{};
  }

  text::FontCollection fonts_;
};

// Inter raises the colon between figures through calt; spaced-out letters get the plain one.
TEST_F(FontFeaturePageTest, ASpacedClockDrawsThePlainColon) {
  const auto spaced = draw("09:41", "letter-spacing: 2px");
  EXPECT_EQ(spaced, draw("09:41", "letter-spacing: 2px; font-feature-settings: 'calt' 0"));
  EXPECT_NE(spaced, draw("09:41", "letter-spacing: 2px; font-feature-settings: 'calt' 1"));
  // Without spacing calt is on by default, so turning it off has to change the picture.
  EXPECT_NE(draw("09:41", ""), draw("09:41", "font-feature-settings: 'calt' 0"));
}

TEST_F(FontFeaturePageTest, FeaturesReachTheGlyphsAndAreInherited) {
  const auto plain = draw("1000", "");
  const auto slashed = draw("1000", "font-variant-numeric: slashed-zero");
  // This difference has to hold first: if slashed-zero changed nothing, the equalities below would
  // prove nothing.
  EXPECT_NE(plain, slashed);
  // A tag without a value means 1.
  EXPECT_EQ(slashed, draw("1000", "font-feature-settings: 'zero'"));
  EXPECT_EQ(slashed, draw("1000", "font-variant: slashed-zero"));
  EXPECT_EQ(slashed, draw("<span>1000</span>", "font-feature-settings: 'zero'"));
  // A later invalid declaration is dropped, so the earlier one still holds.
  EXPECT_EQ(slashed, draw("1000", "font-feature-settings: 'zero'; font-feature-settings: 'zer'"));
  // The low-level setting beats the variant property, which brings back the plain zero.
  EXPECT_EQ(plain, draw("1000", "font-variant-numeric: slashed-zero; font-feature-settings: 'zero' 0"));
  EXPECT_NE(plain, draw("1110", "font-variant-numeric: tabular-nums"));
}

// Inter has no small capitals of its own: lower-case letters become capitals at 70 % of the size
// (rounded), the rest keep theirs; all-small-caps makes every character smaller; each glyph keeps the
// offset of the character it stands for.
TEST_F(FontFeaturePageTest, SmallCapsAreMadeFromSmallerCapitals) {
  const auto faces = fonts_.match(text::FontQuery{{"Inter"}, 400, text::FontStyle::normal});
  ASSERT_FALSE(faces.empty());
  const std::vector<text::Feature> small{{feature_tag("smcp"), 1}};
  const std::vector<text::Feature> all{{feature_tag("smcp"), 1}, {feature_tag("c2sc"), 1}};
  // The last letter takes two bytes in UTF-8 but is one glyph. It starts at byte 4, after four
  // single-byte characters, so the expected offsets run from 0 to 4.
  auto run = page::shape_synthetic_small_caps("Ab 1é", faces, {.size_px = 20, .features = small});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->glyphs.size(), 5u);
  // 0 stands for a glyph without a size of its own, which is set at the run's 20 px; 14 is 70 % of
  // 20.
  const float sizes[] = {0, 14, 0, 0, 14};
  const std::uint32_t clusters[] = {0, 1, 2, 3, 4};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(run->glyphs[i].size_px, sizes[i]) << i;
    EXPECT_EQ(run->glyphs[i].cluster, clusters[i]) << i;
  }
  // The small B is the capital's glyph, and the run as wide as its pieces shaped apart.
  auto capitals = text::shape("AB", faces, {.size_px = 20});
  // Glyph ids do not depend on the size, so the 14 px B can be compared with one shaped at 20 px.
  EXPECT_EQ(run->glyphs[1].id, capitals.glyphs[1].id);
  // The pieces are shaped separately because text is not kerned across a change of size; the space
  // and the digit form one piece, as both keep 20 px.
  const float b = text::shape("B", faces, {.size_px = 14}).width;
  const float e = text::shape("\u00c9", faces, {.size_px = 14}).width;
  EXPECT_NEAR(run->width,
              text::shape("A", faces, {.size_px = 20}).width + b +
                  text::shape(" 1", faces, {.size_px = 20}).width + e,
              0.01);

  auto every = page::shape_synthetic_small_caps("Ab 1", faces, {.size_px = 20, .features = all});
  ASSERT_TRUE(every);
  // The space and the digit shrink too, unlike under small-caps.
  for (const auto& g : every->glyphs) EXPECT_EQ(g.size_px, 14);
  // With no small-caps feature asked for there is nothing to synthesize, and the result is empty.
  EXPECT_FALSE(page::shape_synthetic_small_caps("Ab", faces, {.size_px = 20}));

  // And they reach the picture, from either property.
  const auto plain = draw("Small caps", "");
  const auto caps = draw("Small caps", "font-variant-caps: small-caps");
  EXPECT_NE(plain, caps);
  EXPECT_EQ(caps, draw("Small caps", "font-variant: small-caps"));
  // All small capitals make no difference between the cases.
  EXPECT_EQ(draw("Small caps", "font-variant: all-small-caps"),
            draw("SMALL CAPS", "font-variant-caps: all-small-caps"));
}

}  // namespace
}  // namespace htmldraw
