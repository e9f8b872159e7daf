// Shaping: widths, letter and word spacing, OpenType features and per-character font fallback.
#include "htmldraw/text/shaper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "font_files.h"

namespace htmldraw::text {
namespace {

class ShaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testing::ahem_path())) GTEST_SKIP() << "no Ahem at " << testing::ahem_path();
    ASSERT_TRUE(fonts.add(testing::read_bytes(testing::ahem_path())));
    ASSERT_TRUE(
        fonts.add(testing::read_bytes(std::string(testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf")));
    ASSERT_TRUE(fonts.add(testing::read_bytes(std::string(testing::inter_dir) + "Inter-Regular.otf")));
    ahem = fonts.match("Ahem", 400, FontStyle::normal);
    mono = fonts.match("JetBrains Mono", 400, FontStyle::normal);
    inter = fonts.match("Inter", 400, FontStyle::normal);
  }
  FontCollection fonts;
  const Face* ahem = nullptr;
  const Face* mono = nullptr;
  const Face* inter = nullptr;
};

TEST_F(ShaperTest, AhemGlyphsAreOneEmWide) {
  struct Case {
    const char* text;
    float size, letter_spacing, width;
  };
  const Case cases[] = {
      {"abc", 10, 0, 30},
      {"Hello", 16, 0, 80},
      {"a b", 10, 0, 30},
      // Spacing follows every character, the last one too.
      {"abc", 10, 2, 36},
      {"ab", 20, -5, 30},
      {"", 10, 3, 0},
  };
  const Face* list[] = {ahem};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShapedRun run = shape(c.text, list, {.size_px = c.size, .letter_spacing = c.letter_spacing});
    EXPECT_FLOAT_EQ(run.width, c.width);
    float pen = 0;
    for (const ShapedGlyph& glyph : run.glyphs) {
      EXPECT_FLOAT_EQ(glyph.x, pen);
      EXPECT_FLOAT_EQ(glyph.advance, c.size + c.letter_spacing);
      pen += glyph.advance;
    }
  }
}

// Word spacing widens spaces and no-break spaces only, after letter spacing has been added to them.
TEST_F(ShaperTest, WordSpacingWidensTheWordSeparators) {
  struct Case {
    const char* text;
    float letter_spacing, word_spacing, width;
    bool mono = false;  // 6 px a character at 10 px, else Ahem's 10
  };
  const Case cases[] = {
      {"a b", 0, 5, 35},        {"a  b", 0, 5, 50},  {"ab", 0, 7, 20},
      {"a\u00a0b c", 1, 2, 59}, {"a b", 0, -15, 15}, {"\u00e9 b\u2192 ", 0, 4, 38, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Face* list[] = {c.mono ? mono : ahem};
    ShapedRun run = shape(
        c.text, list, {.size_px = 10, .letter_spacing = c.letter_spacing, .word_spacing = c.word_spacing});
    EXPECT_FLOAT_EQ(run.width, c.width);
  }
}

TEST_F(ShaperTest, ClustersAreByteOffsets) {
  const Face* list[] = {mono};
  ShapedRun run = shape("aé→b", list, {.size_px = 10});
  ASSERT_EQ(run.glyphs.size(), 4u);
  EXPECT_EQ(run.glyphs[0].cluster, 0u);
  EXPECT_EQ(run.glyphs[1].cluster, 1u);
  EXPECT_EQ(run.glyphs[2].cluster, 3u);
  EXPECT_EQ(run.glyphs[3].cluster, 6u);
}

std::vector<std::uint32_t> glyph_ids(const ShapedRun& run) {
  std::vector<std::uint32_t> ids;
  for (const ShapedGlyph& g : run.glyphs) ids.push_back(g.id);
  return ids;
}

TEST_F(ShaperTest, TabularNumsMakeEveryDigitAsWide) {
  const Face* list[] = {inter};
  const Feature tnum[] = {{feature_tag("tnum"), 1}};
  auto width = [&](const char* text, std::span<const Feature> features) {
    return shape(text, list, {.size_px = 100, .features = features}).width;
  };
  EXPECT_LT(width("1111", {}), width("0000", {}));  // Inter's figures are proportional
  EXPECT_FLOAT_EQ(width("1111", tnum), width("0000", tnum));
}

// Each feature reaches the font: the glyph it picks differs from the default one, and turning a
// default-on feature off (or a later setting of the same tag) gives the default glyph back.
TEST_F(ShaperTest, FeaturesChooseTheFontsAlternateGlyphs) {
  const Face* list[] = {inter};
  struct Case {
    const char* name;
    const char* text;
    std::size_t glyph;  // the glyph that changes
    std::vector<Feature> features;
    bool changes;
  };
  const Case cases[] = {
      {"zero slashes the zero", "0", 0, {{feature_tag("zero"), 1}}, true},
      {"calt off draws the plain colon between figures", "09:41", 2, {{feature_tag("calt"), 0}}, true},
      {"a later zero 0 wins over zero 1",
       "0",
       0,
       {{feature_tag("zero"), 1}, {feature_tag("zero"), 0}},
       false},
      {"an unknown tag changes nothing", "09:41", 2, {{feature_tag("xyzw"), 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = glyph_ids(shape(c.text, list, {.size_px = 40}));
    auto featured = glyph_ids(shape(c.text, list, {.size_px = 40, .features = c.features}));
    ASSERT_EQ(plain.size(), featured.size());
    ASSERT_LT(c.glyph, plain.size());
    EXPECT_EQ(plain[c.glyph] != featured[c.glyph], c.changes);
  }
  // The colon Inter raises between figures is its contextual form: alone it is the plain one.
  auto alone = glyph_ids(shape(":", list, {.size_px = 40}));
  const Feature no_calt[] = {{feature_tag("calt"), 0}};
  EXPECT_EQ(glyph_ids(shape("09:41", list, {.size_px = 40, .features = no_calt}))[2], alone[0]);
  EXPECT_NE(glyph_ids(shape("09:41", list, {.size_px = 40}))[2], alone[0]);
}

TEST_F(ShaperTest, EachCharacterFallsBackToTheFirstFaceThatHasIt) {
  ASSERT_FALSE(ahem->has_glyph(U'→'));
  ASSERT_TRUE(mono->has_glyph(U'→'));
  const Face* list[] = {ahem, mono};
  ShapedRun run = shape("a→b", list, {.size_px = 10});
  ASSERT_EQ(run.glyphs.size(), 3u);
  EXPECT_EQ(run.glyphs[0].face, ahem);
  EXPECT_EQ(run.glyphs[1].face, mono);
  EXPECT_EQ(run.glyphs[2].face, ahem);
  EXPECT_FLOAT_EQ(run.glyphs[1].x, 10);
  EXPECT_FLOAT_EQ(run.glyphs[2].x, 10 + 6);  // JetBrains Mono advances 0.6 em
  EXPECT_FLOAT_EQ(run.width, 26);
}

TEST_F(ShaperTest, AnAccentStaysWithItsLetter) {
  // Ahem has "e" but no combining acute; the whole cluster goes to the face that has both.
  ASSERT_FALSE(ahem->has_glyph(U'\u0301'));
  const Face* list[] = {ahem, mono};
  ShapedRun run = shape("xe\u0301", list, {.size_px = 10});
  ASSERT_GE(run.glyphs.size(), 2u);
  EXPECT_EQ(run.glyphs[0].face, ahem);
  for (std::size_t i = 1; i < run.glyphs.size(); ++i) EXPECT_EQ(run.glyphs[i].face, mono);
}

TEST_F(ShaperTest, ACharacterNoFaceHasIsTheFirstFacesEmptyBox) {
  const Face* list[] = {mono, inter};
  ShapedRun run = shape("中", list, {.size_px = 10});
  ASSERT_EQ(run.glyphs.size(), 1u);
  EXPECT_EQ(run.glyphs[0].face, mono);
  EXPECT_EQ(run.glyphs[0].id, 0u);
  EXPECT_GT(run.width, 0);
}

// A thread shapes every run with one buffer: nothing a run leaves in it (its script, direction, features,
// a fallback face's piece) changes the next, so each run comes out as it does on a thread that shaped
// nothing before.
TEST_F(ShaperTest, ARunShapesAsOnAFreshThreadWhateverWasShapedBefore) {
  const Face* inter_only[] = {inter};
  const Face* with_fallback[] = {ahem, mono};
  const Feature no_calt[] = {{feature_tag("calt"), 0}};
  const Feature tnum_zero[] = {{feature_tag("tnum"), 1}, {feature_tag("zero"), 1}};
  struct Case {
    const char* text;
    std::span<const Face* const> fonts;
    ShapeOptions options;
  };
  const Case cases[] = {
      {"09:41 Needs you", inter_only, {.size_px = 13}},
      {"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627", inter_only, {.size_px = 13}},
      {"09:41", inter_only, {.size_px = 13, .features = no_calt}},
      {"10 000",
       inter_only,
       {.size_px = 21, .letter_spacing = 1.5f, .word_spacing = 4, .features = tnum_zero}},
      {"a\u2192b xe\u0301", with_fallback, {.size_px = 10}},
      {"\u0301 caf\u00e9", inter_only, {.size_px = 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShapedRun fresh;
    std::thread([&] { fresh = shape(c.text, c.fonts, c.options); }).join();
    ASSERT_FALSE(fresh.glyphs.empty());
    for (const Case& before : cases) (void)shape(before.text, before.fonts, before.options);
    EXPECT_TRUE(testing::same_run(shape(c.text, c.fonts, c.options), fresh));
  }
}

TEST_F(ShaperTest, BrokenTextAndNoFontsGiveNoCrash) {
  const Face* list[] = {mono};
  const std::string text =
      "a\xff\xfe"
      "b\xe2\x82";
  ShapedRun broken = shape(text, list, {.size_px = 10});
  EXPECT_GE(broken.glyphs.size(), 4u);  // bad bytes draw as replacement characters
  for (const ShapedGlyph& glyph : broken.glyphs) EXPECT_LT(glyph.cluster, text.size());
  EXPECT_TRUE(shape("abc", {}, {.size_px = 10}).glyphs.empty());
  EXPECT_FLOAT_EQ(primary_metrics({}, 10).normal_line_height(), 0);
}

}  // namespace
}  // namespace htmldraw::text

namespace htmldraw::text {
namespace {

// Line heights (line-height: normal) and text widths that headless Chromium measured for the
// same font files; Chromium keeps widths in 1/64 px, hence the tolerance.
TEST(ChromiumAgreementTest, LineHeightsAndWidthsMatchTheBrowser) {
  struct Case {
    const char* path;
    float size;
    const char* text;
    bool tabular;
    float line_height, width;
  };
  const std::string inter = testing::inter_dir, mono = testing::jetbrains_dir;
  const std::string regular = inter + "Inter-Regular.otf", display = inter + "InterDisplay-SemiBold.otf",
                    jetbrains = mono + "JetBrainsMono-Regular.ttf";
  const Case cases[] = {
      {regular.c_str(), 100, "Hxg", false, 121, 186.65625f},
      {regular.c_str(), 17, "Hxg", false, 20, 31.734375f},
      {regular.c_str(), 100, "1111", true, 121, 259.09375f},
      {jetbrains.c_str(), 100, "Hxg", false, 132, 180},
      {jetbrains.c_str(), 15, "Hxg", false, 20, 27},  // the descent, 4.5 px in single precision, rounds up
      {jetbrains.c_str(), 20, "Hxg", false, 26, 36},
      {display.c_str(), 100, "Hxg", false, 121, 176.5625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
    FontCollection fonts;
    ASSERT_TRUE(fonts.add(testing::read_bytes(c.path)));
    const Face* list[] = {fonts.faces()[0].get()};
    EXPECT_EQ(primary_metrics(list, c.size).normal_line_height(), c.line_height);
    const Feature tnum[] = {{feature_tag("tnum"), 1}};
    std::span<const Feature> features =
        c.tabular ? std::span<const Feature>(tnum) : std::span<const Feature>();
    EXPECT_NEAR(shape(c.text, list, {.size_px = c.size, .features = features}).width, c.width, 1.0 / 64);
  }
}

}  // namespace
}  // namespace htmldraw::text
