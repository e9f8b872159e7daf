// Loading fonts from each container format, family naming, and CSS font matching.
#include "htmldraw/text/font_collection.h"
#include "base/testing/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hb.h>

#include <cstdlib>
#include <filesystem>

#include "font_files.h"

namespace htmldraw::text {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::inter_dir;
using testing::jetbrains_dir;
using testing::read_bytes;

std::vector<std::uint8_t> inter(const std::string& name) { return read_bytes(std::string(inter_dir) + name); }
std::vector<std::uint8_t> jetbrains(const std::string& name) {
  return read_bytes(std::string(jetbrains_dir) + name);
}

TEST(FontCollectionTest, LoadsEachFormatAndReadsTheTypographicFamily) {
  struct Case {
    const char* format;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> families;
    int weight;
    FontStyle style;
  };
  std::vector<Case> cases = {
      {"OTF", inter("Inter-Regular.otf"), {"Inter"}, 400, FontStyle::normal},
      // Its name ID 1 is "Inter SemiBold"; CSS matches the typographic family.
      {"OTF semibold", inter("Inter-SemiBold.otf"), {"Inter"}, 600, FontStyle::normal},
      {"OTF display", inter("InterDisplay-BoldItalic.otf"), {"Inter Display"}, 700, FontStyle::italic},
      {"TTF", jetbrains("JetBrainsMono-Medium.ttf"), {"JetBrains Mono"}, 500, FontStyle::normal},
      {"WOFF",
       testing::make_woff(jetbrains("JetBrainsMono-Bold.ttf")),
       {"JetBrains Mono"},
       700,
       FontStyle::normal},
  };
  if (std::filesystem::exists(testing::ahem_path())) {
    cases.push_back({"WOFF2", read_bytes(testing::ahem_path()), {"Ahem"}, 400, FontStyle::normal});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.format);
    FontCollection fonts;
    auto families = fonts.add(std::move(c.bytes));
    ASSERT_TRUE(families) << families.error();
    EXPECT_EQ(*families, c.families);
    ASSERT_EQ(fonts.faces().size(), 1u);
    EXPECT_EQ(fonts.faces()[0]->weight(), c.weight);
    EXPECT_EQ(fonts.faces()[0]->style(), c.style);
    EXPECT_TRUE(fonts.faces()[0]->has_glyph(U'A'));
  }
}

TEST(FontCollectionTest, LoadsEveryFaceOfACollection) {
  FontCollection fonts;
  auto families =
      fonts.add(testing::make_ttc({jetbrains("JetBrainsMono-Regular.ttf"),
                                   jetbrains("JetBrainsMono-Bold.ttf"), inter("Inter-Bold.otf")}));
  ASSERT_TRUE(families) << families.error();
  EXPECT_THAT(*families, ElementsAre("JetBrains Mono", "Inter"));
  ASSERT_EQ(fonts.faces().size(), 3u);
  EXPECT_EQ(fonts.faces()[1]->weight(), 700);
  EXPECT_EQ(fonts.match("Inter", 400, FontStyle::normal), fonts.faces()[2].get());
}

TEST(FontCollectionTest, LoadsAFileMadeByWoff2Compress) {
  if (std::system("command -v woff2_compress >/dev/null 2>&1") != 0)
    KIROVA_PEER_MISSING() << "woff2_compress isn't installed";
  auto dir = std::filesystem::temp_directory_path() / ("htmldraw-woff2-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::string(jetbrains_dir) + "JetBrainsMono-Thin.ttf", dir / "thin.ttf");
  std::string command = "woff2_compress " + (dir / "thin.ttf").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  FontCollection fonts;
  auto families = fonts.add(read_bytes(dir / "thin.woff2"));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(families) << families.error();
  EXPECT_THAT(*families, ElementsAre("JetBrains Mono"));
  EXPECT_EQ(fonts.faces()[0]->weight(), 100);
}

TEST(FontCollectionTest, RefusesWhatIsNoFont) {
  auto regular = jetbrains("JetBrainsMono-Regular.ttf");
  std::vector<std::uint8_t> truncated(regular.begin(), regular.begin() + 200);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"truncated", truncated},
      {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FontCollection fonts;
    auto families = fonts.add(std::move(c.bytes));
    ASSERT_FALSE(families);
    EXPECT_FALSE(families.error().empty());
    EXPECT_TRUE(fonts.faces().empty());
    EXPECT_TRUE(fonts.families().empty());
  }
}

TEST(FontCollectionTest, ListsFamiliesOnceInTheOrderFirstMet) {
  FontCollection fonts;
  ASSERT_TRUE(fonts.add(inter("Inter-Regular.otf")));
  ASSERT_TRUE(fonts.add(jetbrains("JetBrainsMono-Regular.ttf")));
  ASSERT_TRUE(fonts.add(inter("Inter-Bold.otf")));
  ASSERT_TRUE(fonts.add(inter("InterDisplay-Bold.otf")));
  EXPECT_THAT(fonts.families(), ElementsAre("Inter", "JetBrains Mono", "Inter Display"));
  EXPECT_EQ(fonts.faces().size(), 4u);
}

// Inter at 300, 400, 600 and 700 upright and 400 italic: gaps on both sides of every band.
class FontMatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Inter-Light.otf", "Inter-Regular.otf", "Inter-SemiBold.otf", "Inter-Bold.otf",
                             "Inter-Italic.otf", "Inter-Regular.otf"}) {
      ASSERT_TRUE(fonts.add(inter(name)));
    }
    ASSERT_TRUE(fonts.add(jetbrains("JetBrainsMono-Regular.ttf")));
  }
  FontCollection fonts;
};

TEST_F(FontMatchingTest, PicksWeightAndStyleAsCssDoes) {
  struct Case {
    const char* family;
    int weight;
    FontStyle style;
    int want_weight;
    FontStyle want_style;
  };
  const Case cases[] = {
      {"Inter", 400, FontStyle::normal, 400, FontStyle::normal},
      {"Inter", 600, FontStyle::normal, 600, FontStyle::normal},
      // 400..500: up to 500 first, then lighter.
      {"Inter", 450, FontStyle::normal, 400, FontStyle::normal},
      {"Inter", 500, FontStyle::normal, 400, FontStyle::normal},
      // Below 400: lighter first, then heavier.
      {"Inter", 350, FontStyle::normal, 300, FontStyle::normal},
      {"Inter", 100, FontStyle::normal, 300, FontStyle::normal},
      // Above 500: heavier first, then lighter.
      {"Inter", 550, FontStyle::normal, 600, FontStyle::normal},
      {"Inter", 650, FontStyle::normal, 700, FontStyle::normal},
      {"Inter", 900, FontStyle::normal, 700, FontStyle::normal},
      // Style is settled before weight: the only italic is 400.
      {"Inter", 700, FontStyle::italic, 400, FontStyle::italic},
      {"Inter", 400, FontStyle::oblique, 400, FontStyle::italic},
      {"inter", 700, FontStyle::normal, 700, FontStyle::normal},
      // A family with no italic gives its upright face.
      {"JetBrains Mono", 400, FontStyle::italic, 400, FontStyle::normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
    const Face* face = fonts.match(c.family, c.weight, c.style);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->weight(), c.want_weight);
    EXPECT_EQ(face->style(), c.want_style);
  }
}

TEST_F(FontMatchingTest, ADuplicateFileDoesNotChangeTheMatch) {
  // Inter-Regular.otf was loaded twice; the first copy answers.
  EXPECT_EQ(fonts.match("Inter", 400, FontStyle::normal), fonts.faces()[1].get());
}

TEST_F(FontMatchingTest, AQueryGivesOneFacePerPresentFamilyInOrder) {
  EXPECT_EQ(fonts.match("Helvetica", 400, FontStyle::normal), nullptr);
  EXPECT_EQ(fonts.match("sans-serif", 400, FontStyle::normal), nullptr);  // no system or generic fonts

  auto list =
      fonts.match(FontQuery{{"Helvetica", "JetBrains Mono", "Inter", "inter"}, 700, FontStyle::normal});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->family(), "JetBrains Mono");
  EXPECT_EQ(list[1]->family(), "Inter");
  EXPECT_EQ(list[1]->weight(), 700);
  EXPECT_TRUE(FontCollection().match(FontQuery{{"Inter"}, 400, FontStyle::normal}).empty());
}

TEST_F(FontMatchingTest, GenericFamiliesDrawWithTheShippedFontsAndAMissingListWithTheInitialOne) {
  struct Case {
    std::vector<std::string> families;
    const char* drawn;  // the family of the list's first face
    int weight;
  };
  const Case cases[] = {
      {{"sans-serif"}, "Inter", 400},
      {{"SYSTEM-UI", "sans-serif"}, "Inter", 400},
      {{"ui-sans-serif"}, "Inter", 400},
      {{"ui-rounded"}, "Inter", 400},
      {{"serif"}, "Inter", 400},
      {{"ui-serif"}, "Inter", 400},
      {{"cursive"}, "Inter", 400},
      {{"fantasy"}, "Inter", 400},
      {{"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto", "sans-serif"}, "Inter", 400},
      {{"monospace"}, "JetBrains Mono", 400},
      {{"ui-monospace", "SFMono-Regular", "Menlo", "monospace"}, "JetBrains Mono", 400},
      {{"Fira Code", "monospace"}, "JetBrains Mono", 400},
      {{"Nope"}, "Inter", 400},
      {{"Helvetica Neue", "Arial"}, "Inter", 600},
      {{"emoji"}, "Inter", 400},  // a generic with no shipped font draws as a missing family does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.families.front());
    auto list = fonts.match(FontQuery{c.families, c.weight, FontStyle::normal});
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front()->family(), c.drawn);
    EXPECT_EQ(list.front()->weight(), c.weight);
  }
  // A generic name after a shipped family is only its fallback.
  auto list = fonts.match(FontQuery{{"JetBrains Mono", "sans-serif"}, 400, FontStyle::normal});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->family(), "JetBrains Mono");
  EXPECT_EQ(list[1]->family(), "Inter");
}

TEST(FontMatchingWithoutTheInitialFamily, AMissingListDrawsWithTheFirstFamilyLoaded) {
  FontCollection fonts;
  ASSERT_TRUE(fonts.add(jetbrains("JetBrainsMono-Regular.ttf")));
  auto list = fonts.match(FontQuery{{"sans-serif"}, 400, FontStyle::normal});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->family(), "JetBrains Mono");
}

TEST(FontMetricsTest, RoundsAscentDescentAndGapAtEachSize) {
  if (!std::filesystem::exists(testing::ahem_path())) GTEST_SKIP() << "no Ahem at " << testing::ahem_path();
  FontCollection fonts;
  ASSERT_TRUE(fonts.add(read_bytes(testing::ahem_path())));
  const Face& ahem = *fonts.faces()[0];
  struct Case {
    float size, ascent, descent;
  };
  for (Case c : {Case{10, 8, 2}, Case{16, 13, 3}, Case{100, 80, 20}}) {
    SCOPED_TRACE(c.size);
    FontMetrics m = ahem.metrics(c.size);
    EXPECT_EQ(m.ascent, c.ascent);
    EXPECT_EQ(m.descent, c.descent);
    EXPECT_EQ(m.line_gap, 0);
    EXPECT_EQ(m.normal_line_height(), c.ascent + c.descent);
  }
}

// What skip-ink decorations read: a glyph's outline within a band across the baseline, and the post
// table's underline, whose position FreeType gives as the line's top (centre less half the thickness).
TEST(FontMetricsTest, GivesInkSpansAndUnderlineMetrics) {
  if (!std::filesystem::exists(testing::ahem_path())) GTEST_SKIP() << "no Ahem at " << testing::ahem_path();
  FontCollection fonts;
  ASSERT_TRUE(fonts.add(read_bytes(testing::ahem_path())));
  const Face& ahem = *fonts.faces()[0];
  hb_codepoint_t x = 0;
  ASSERT_TRUE(hb_font_get_nominal_glyph(ahem.hb_font(), 'X', &x));
  // The square runs from 8 px above the baseline to 2 px below it, 10 px wide.
  for (auto [top, bottom] : {std::pair{-3.f, -1.f}, {-9.f, -7.f}, {1.f, 4.f}}) {
    auto span = ahem.ink_span(x, 10, top, bottom);
    ASSERT_TRUE(span) << top;
    EXPECT_NEAR(span->left, 0, 0.01);
    EXPECT_NEAR(span->right, 10, 0.01);
  }
  EXPECT_FALSE(ahem.ink_span(x, 10, -12, -9));
  EXPECT_FALSE(ahem.ink_span(x, 10, 3, 5));

  const std::string inter = std::string(testing::inter_dir) + "Inter-Regular.otf";
  if (!std::filesystem::exists(inter)) GTEST_SKIP() << "no Inter at " << inter;
  ASSERT_TRUE(fonts.add(read_bytes(inter)));
  // Inter: 2816 units to the em, underline centre 464 units below the baseline, 192 thick.
  UnderlineMetrics m = fonts.faces().back()->underline_metrics(28.16f);
  EXPECT_NEAR(m.ascent, 27.28, 0.001);
  ASSERT_TRUE(m.thickness && m.position);
  EXPECT_NEAR(*m.thickness, 1.92, 0.001);
  EXPECT_NEAR(*m.position, 5.6, 0.001);
}

}  // namespace
}  // namespace htmldraw::text
