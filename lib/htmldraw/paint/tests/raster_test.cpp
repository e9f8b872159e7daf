// Rastering display lists: fills, rounded corners, borders, clips, opacity groups and glyphs,
// checked pixel by pixel at known coordinates.
#include "htmldraw/paint/raster.h"

#include "htmldraw/paint/decoration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <tuple>

#include "../../text/tests/font_files.h"
#include "htmldraw/text/shaper.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

using testing::blue;
using testing::clear;
using testing::draw;
using testing::expect_pixels;
using testing::green;
using testing::pixel;
using testing::red;

CornerRadii all(float x, float y) { return {{x, y}, {x, y}, {x, y}, {x, y}}; }

TEST(RasterTest, FillsARectExactlyOnItsPixels) {
  Picture picture = draw({FillRect{{10, 20, 30, 40}, red}});
  ASSERT_EQ(picture.rgba.size(), 100u * 100 * 4);
  expect_pixels(picture, {{10, 20, red},
                          {39, 59, red},
                          {25, 40, red},
                          {9, 20, clear},
                          {40, 20, clear},
                          {10, 19, clear},
                          {10, 60, clear},
                          {0, 0, clear}});
}

TEST(RasterTest, GivesStraightAlpha) {
  Picture picture =
      draw({FillRect{{0, 0, 10, 10}, {200, 100, 50, 128}}, FillRect{{10, 0, 10, 10}, {255, 0, 0, 1}}});
  expect_pixels(picture, {{5, 5, {200, 100, 50, 128}}}, 1);
  EXPECT_EQ(pixel(picture, 15, 5).a, 1);
  EXPECT_EQ(pixel(picture, 15, 5).r, 255);  // not darkened by premultiplication
}

// Opaque runs are converted a block of 8 pixels at a time: a translucent or clear pixel inside a block,
// and the pixels after the last whole block, still come out straight.
TEST(RasterTest, GivesStraightAlphaInAndAroundOpaqueRuns) {
  const Color translucent{200, 100, 50, 128};
  // 13 px wide: one block of 8 and a tail of 5 a row. Row 0: a translucent pixel at 3 (in the block);
  // row 1: a clear one at 7 (in the block) and a translucent one at 11 (in the tail).
  Picture picture =
      draw({FillRect{{0, 0, 3, 1}, blue}, FillRect{{4, 0, 9, 1}, blue}, FillRect{{3, 0, 1, 1}, translucent},
            FillRect{{0, 1, 7, 1}, blue}, FillRect{{8, 1, 3, 1}, blue}, FillRect{{12, 1, 1, 1}, blue},
            FillRect{{11, 1, 1, 1}, translucent}},
           13, 2);
  expect_pixels(picture, {{0, 0, blue},
                          {2, 0, blue},
                          {4, 0, blue},
                          {12, 0, blue},
                          {6, 1, blue},
                          {8, 1, blue},
                          {12, 1, blue},
                          {7, 1, clear}});
  expect_pixels(picture, {{3, 0, translucent}, {11, 1, translucent}}, 1);
}

TEST(RasterTest, RoundsCornersAsEllipses) {
  Picture circle = draw({FillRoundedRect{{{0, 0, 100, 100}, all(20, 20)}, red}});
  expect_pixels(circle, {{1, 1, clear},
                         {98, 1, clear},
                         {1, 98, clear},
                         {98, 98, clear},
                         {50, 50, red},
                         {50, 0, red},
                         {0, 50, red},
                         {8, 8, red}});
  // Radii 40 across and 10 down: (5, 2) lies outside that ellipse, though inside a circle of 10.
  Picture ellipse = draw({FillRoundedRect{{{0, 0, 100, 100}, all(40, 10)}, red}});
  expect_pixels(ellipse, {{5, 2, clear}, {30, 8, red}, {50, 0, red}, {0, 50, red}});
}

TEST(RasterTest, ScalesOverlappingRadiiDown) {
  // 100 by 50 with radii of 100: all shrink by 50/200 to 25, the top edge stays straight.
  Picture picture = draw({FillRoundedRect{{{0, 0, 100, 50}, all(100, 100)}, red}}, 100, 50);
  expect_pixels(picture, {{50, 0, red}, {50, 49, red}, {2, 25, red}, {2, 2, clear}, {26, 10, red}});
}

TEST(RasterTest, DrawsSolidBordersWithInnerRadiiReducedByTheWidth) {
  BorderSide side{10, BorderStyle::solid, red};
  Picture square = draw({DrawBorder{{{0, 0, 100, 100}, {}}, side, side, side, side}});
  expect_pixels(square, {{0, 0, red},
                         {5, 50, red},
                         {95, 50, red},
                         {50, 5, red},
                         {50, 95, red},
                         {50, 50, clear},
                         {10, 10, clear},
                         {9, 9, red}});

  // Outer radius 30, so the inner radius is 20: (12, 12) lies between the two curves.
  Picture rounded = draw({DrawBorder{{{0, 0, 100, 100}, all(30, 30)}, side, side, side, side}});
  expect_pixels(rounded, {{2, 2, clear}, {12, 12, red}, {18, 18, clear}, {50, 50, clear}, {5, 50, red}});

  // A radius smaller than the width leaves a square inner corner.
  Picture small = draw({DrawBorder{{{0, 0, 100, 100}, all(6, 6)}, side, side, side, side}});
  expect_pixels(small, {{0, 0, clear}, {9, 9, red}, {10, 10, clear}});
}

TEST(RasterTest, SidesMeetOnTheCornerDiagonal) {
  BorderSide top{10, BorderStyle::solid, red}, left{10, BorderStyle::solid, blue};
  BorderSide none{};
  Picture picture = draw({DrawBorder{{{0, 0, 100, 100}, {}}, top, none, none, left}});
  expect_pixels(picture, {{50, 5, red},
                          {5, 50, blue},
                          {7, 2, red},
                          {2, 7, blue},
                          {95, 5, red},
                          {5, 95, blue},
                          {95, 50, clear},
                          {50, 95, clear}});
  // Uneven widths: a 20 px top and a 5 px left split the corner along its diagonal (0,0)-(5,20).
  BorderSide thick{20, BorderStyle::solid, red}, thin{5, BorderStyle::solid, blue};
  Picture uneven = draw({DrawBorder{{{0, 0, 100, 100}, {}}, thick, none, none, thin}});
  expect_pixels(uneven, {{3, 4, red}, {1, 15, blue}, {2, 50, blue}, {50, 15, red}});

  // Round corners belong to the sides too, also where they curve in past the inner rect's corner.
  Picture round = draw({DrawBorder{{{0, 0, 100, 100}, all(40, 40)}, top, top, left, left}});
  // (15, 15) lies on the seam between red and blue, halfway round the corner.
  EXPECT_GT(pixel(round, 15, 15).a, 150);
  expect_pixels(round, {{22, 10, red}, {10, 22, blue}, {78, 10, red}, {22, 90, blue}, {50, 50, clear}});
}

// The run of a row: true where a pixel is mostly painted.
std::vector<bool> painted_row(const Picture& picture, int y, int from, int to) {
  std::vector<bool> row;
  for (int x = from; x < to; ++x) row.push_back(pixel(picture, x, y).a > 128);
  return row;
}

int segments(const std::vector<bool>& row) {
  int count = 0;
  for (std::size_t i = 0; i < row.size(); ++i) count += row[i] && (i == 0 || !row[i - 1]);
  return count;
}

TEST(RasterTest, DashesAndDotsEndOnTheCorners) {
  BorderSide dashed{4, BorderStyle::dashed, red}, dotted{4, BorderStyle::dotted, red}, none{};
  // A 100 px top side: dashes of two widths (8 px) with gaps near one width, as the reference draws
  // them: the nine dashes that fit with gaps of 3.5 px end on both corners.
  Picture dashes = draw({DrawBorder{{{0, 0, 100, 40}, {}}, dashed, none, none, none}}, 100, 40);
  auto row = painted_row(dashes, 2, 0, 100);
  EXPECT_EQ(segments(row), 9);
  for (int x : {0, 7, 12, 50, 87, 99}) EXPECT_TRUE(row[x]) << x;
  for (int x : {9, 10, 20, 21, 89, 90}) EXPECT_FALSE(row[x]) << x;
  expect_pixels(dashes, {{5, 2, red}, {5, 6, clear}});

  // Thinner than 3 px: dashes of three widths and gaps of two; dots are squares a width apart.
  BorderSide thin_dash{1, BorderStyle::dashed, red}, thin_dot{2, BorderStyle::dotted, red};
  Picture thin = draw({DrawBorder{{{0, 0, 100, 40}, {}}, thin_dash, none, thin_dot, none}}, 100, 40);
  EXPECT_EQ(segments(painted_row(thin, 0, 0, 100)), 20);   // 3 px dashes, 97 / 19 px gaps
  EXPECT_EQ(segments(painted_row(thin, 39, 0, 100)), 26);  // 2 px squares, 48 / 25 px gaps
  EXPECT_EQ(pixel(thin, 1, 39).a, 255);

  // Dots 4 px across on the middle line from (2, 2) to (98, 2): 96 px in 12 steps of 8.
  Picture dots = draw({DrawBorder{{{0, 0, 100, 40}, {}}, dotted, dotted, dotted, dotted}}, 100, 40);
  auto dot_row = painted_row(dots, 2, 0, 100);
  EXPECT_EQ(segments(dot_row), 13);
  for (int x : {2, 10, 50, 97}) EXPECT_TRUE(dot_row[x]) << x;
  for (int x : {6, 14, 94}) EXPECT_EQ(pixel(dots, x, 2).a, 0) << x;
  EXPECT_EQ(pixel(dots, 10, 2).a, 255);
}

// Decoration lines land on whole rows: the top rounded, the thickness floored; a double line's copy
// by its own rounding; dashes stretched to end on whole ones; skipped ink cut out.
TEST(RasterTest, DecorationLinesSnapDashAndSkip) {
  const Rect line{10, 10.4f, 60, 2.4f};
  Picture solid = draw({DrawDecoration{line, DecorationStyle::double_, 3.4f, 0, red, {}}});
  for (int y : {10, 11, 14, 15}) EXPECT_EQ(pixel(solid, 40, y), red) << y;
  for (int y : {9, 12, 13, 16}) EXPECT_EQ(pixel(solid, 40, y).a, 0) << y;

  // 2 px dashes of 6 with gaps near 4 over 60 px: six dashes, gaps of 4.8, the last ending at 70.
  Picture dashed = draw({DrawDecoration{{10, 10, 60, 2}, DecorationStyle::dashed, 0, 0, red, {}}});
  auto row = painted_row(dashed, 10, 0, 100);
  EXPECT_EQ(segments(row), 6);
  for (int x : {10, 15, 21, 69}) EXPECT_TRUE(row[x]) << x;
  for (int x : {9, 17, 70}) EXPECT_FALSE(row[x]) << x;

  Picture skipped = draw({DrawDecoration{line, DecorationStyle::solid, 0, 0, red, {{30, 0, 10, 100}}}});
  EXPECT_EQ(pixel(skipped, 29, 10), red);
  EXPECT_EQ(pixel(skipped, 30, 10).a, 0);
  EXPECT_EQ(pixel(skipped, 39, 11).a, 0);
  EXPECT_EQ(pixel(skipped, 40, 11), red);

  // A wave crosses its axis (the line's top, moved down by its offset) and stays within its bounds.
  DrawDecoration wave{line, DecorationStyle::wavy, 0, 3.4f, red, {}};
  Picture wavy = draw({wave});
  const Rect b = decoration_bounds(wave);
  int painted = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (pixel(wavy, x, y).a == 0) continue;
      ++painted;
      EXPECT_TRUE(x >= 10 && x < 70 && y >= b.y && y < b.y + b.height) << x << "," << y;
    }
  }
  EXPECT_GT(painted, 100);
}

// Double: stripes of a third in whole px; inset, outset, groove and ridge: the darker and lighter
// shades the reference browser makes of the colour, per side and per half.
TEST(RasterTest, DoubleAndThreeDimensionalStyles) {
  const Color grey{136, 136, 136, 255}, dark{52, 52, 52, 255}, light{221, 221, 221, 255};
  auto ring = [](const BorderSide& side) {
    return draw({DrawBorder{{{0, 0, 100, 40}, {}}, side, side, side, side}}, 100, 40);
  };
  BorderSide twin{10, BorderStyle::double_, red};
  Picture doubled = ring(twin);
  expect_pixels(doubled, {{50, 0, red},
                          {50, 2, red},
                          {50, 3, clear},
                          {50, 6, clear},
                          {50, 7, red},
                          {50, 9, red},
                          {50, 10, clear},
                          {2, 20, red},
                          {5, 20, clear}});
  for (auto [style, top_shade, bottom_shade] :
       {std::tuple{BorderStyle::inset, dark, light}, std::tuple{BorderStyle::outset, light, dark}}) {
    BorderSide side{4, style, grey};
    Picture p = ring(side);
    expect_pixels(p,
                  {{50, 1, top_shade}, {1, 20, top_shade}, {50, 38, bottom_shade}, {98, 20, bottom_shade}});
  }
  BorderSide groove{8, BorderStyle::groove, grey}, ridge{8, BorderStyle::ridge, grey};
  Picture grooved = ring(groove);
  expect_pixels(grooved, {{50, 1, dark}, {50, 6, light}, {50, 38, light}, {50, 33, dark}});
  Picture ridged = ring(ridge);
  expect_pixels(ridged, {{50, 1, light}, {50, 6, dark}, {50, 38, dark}, {50, 33, light}});
  // Black has shades too: a dark grey and twice as light.
  BorderSide black{4, BorderStyle::inset, {0, 0, 0, 255}};
  Picture inset_black = ring(black);
  expect_pixels(inset_black, {{50, 1, {84, 84, 84, 255}}, {50, 38, {168, 168, 168, 255}}});
}

TEST(RasterTest, DashedBordersFollowRoundedCorners) {
  BorderSide dashed{4, BorderStyle::dashed, red};
  Picture picture = draw({DrawBorder{{{0, 0, 100, 100}, all(30, 30)}, dashed, dashed, dashed, dashed}});
  // Nothing outside the outer curve or inside the inner one.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(picture, i, i).a, 0);
  expect_pixels(picture, {{50, 50, clear}, {12, 12, clear}});
  int painted = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) painted += pixel(picture, x, y).a > 0;
  EXPECT_GT(painted, 400);  // roughly half a 4 px ring of about 330 px
  EXPECT_LT(painted, 1200);
}

TEST(RasterTest, ClipsToRectsAndRoundedRectsUntilPopped) {
  Picture picture = draw({
      PushClip{{{10, 10, 20, 20}, {}}},
      FillRect{{0, 0, 100, 100}, red},
      PopClip{},
      FillRect{{60, 0, 10, 10}, blue},
      PushClip{{{50, 50, 40, 40}, all(20, 20)}},
      PushClip{{{0, 0, 100, 80}, {}}},  // clips nest: both apply
      FillRect{{0, 0, 100, 100}, green},
      PopClip{},
      PopClip{},
  });
  expect_pixels(picture, {{5, 5, clear},
                          {10, 10, red},
                          {29, 29, red},
                          {30, 30, clear},
                          {65, 5, blue},
                          {51, 51, clear},
                          {70, 70, green},
                          {70, 85, clear},
                          {70, 51, green}});
}

TEST(RasterTest, BlendsAnOpacityGroupAsOne) {
  Picture picture = draw({
      PushOpacity{0.5},
      FillRect{{0, 0, 60, 60}, red},
      FillRect{{30, 30, 60, 60}, blue},
      PopOpacity{},
  });
  // Where they overlap only the blue shows, at half strength: the group is blended, not each fill.
  expect_pixels(picture, {{10, 10, {255, 0, 0, 128}}, {45, 45, {0, 0, 255, 128}}, {80, 80, {0, 0, 255, 128}}},
                1);
}

TEST(RasterTest, SurvivesUnbalancedPushesAndPops) {
  Picture picture = draw({
      PopClip{},
      PopOpacity{},
      PushOpacity{0.5},
      PopClip{},  // doesn't close the group
      PushClip{{{0, 0, 50, 50}, {}}},
      FillRect{{0, 0, 100, 100}, red},
  });
  expect_pixels(picture, {{10, 10, {255, 0, 0, 128}}, {60, 60, clear}}, 1);
}

TEST(RasterTest, RefusesSizesCairoCantDraw) {
  EXPECT_FALSE(raster({}, 0, 10));
  EXPECT_FALSE(raster({}, 10, 0));
  EXPECT_FALSE(raster({}, 40000, 10));
  auto empty = raster({}, 3, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rgba, std::vector<std::uint8_t>(3 * 2 * 4, 0));
}

class GlyphRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(text::testing::ahem_path())) GTEST_SKIP() << "no Ahem";
    ASSERT_TRUE(fonts.add(text::testing::read_bytes(text::testing::ahem_path())));
    ahem = fonts.faces()[0].get();
  }
  text::FontCollection fonts;
  const text::Face* ahem = nullptr;
};

TEST_F(GlyphRasterTest, DrawsGlyphsOnTheirBaseline) {
  const text::Face* list[] = {ahem};
  text::ShapedRun run = text::shape("XX", list, {.size_px = 10});
  GlyphRun glyphs{ahem, 10, blue, {}};
  for (const auto& g : run.glyphs) glyphs.glyphs.push_back({g.id, 10 + g.x, 20 + g.y});
  Picture picture = draw({glyphs});
  // Each Ahem glyph is a square from 8 px above the baseline to 2 px below it.
  expect_pixels(picture, {{10, 12, blue},
                          {29, 21, blue},
                          {15, 17, blue},
                          {9, 17, clear},
                          {30, 17, clear},
                          {15, 11, clear},
                          {15, 22, clear}});
}

// A background painted through glyphs shows only inside them; an outline stroked round them leaves
// their middle empty.
TEST_F(GlyphRasterTest, PaintsThroughAndStrokesGlyphs) {
  const text::Face* list[] = {ahem};
  text::ShapedRun run = text::shape("X", list, {.size_px = 20});
  GlyphRun glyphs{ahem, 20, blue, {}};
  for (const auto& g : run.glyphs) glyphs.glyphs.push_back({g.id, 10 + g.x, 40 + g.y});
  auto background = std::make_shared<DisplayList>();
  background->add(FillRect{{0, 0, 100, 100}, red});
  Picture through = draw({FillThroughGlyphs{{glyphs}, background}});
  // The Ahem square runs from 16 px above the baseline to 4 px below it.
  expect_pixels(through, {{20, 30, red}, {11, 25, red}, {9, 30, clear}, {40, 30, clear}, {20, 50, clear}});

  Picture stroked = draw({StrokeGlyphs{glyphs, 2}});
  expect_pixels(stroked, {{10, 30, blue}, {29, 30, blue}, {20, 24, blue}, {20, 30, clear}});
}

// Inter Regular, added to `fonts`; null when it isn't installed.
const text::Face* add_inter(text::FontCollection& fonts) {
  const std::string path = std::string(text::testing::inter_dir) + "Inter-Regular.otf";
  if (!std::filesystem::exists(path) || !fonts.add(text::testing::read_bytes(path))) return nullptr;
  return fonts.faces()[0].get();
}

// Glyph runs inside rounded cells (the painter knows such clips) are drawn past cairo's clip where they
// lie wholly inside it and cut where they leave it by a whole-pixel edge: the pixels must be those that
// cairo's clip gives, which it still uses for every run under a clip it can't know (a polygon).
TEST(GlyphClipTest, RunsDrawnPastAKnownClipGiveTheClipsPixels) {
  text::FontCollection fonts;
  const text::Face* inter = add_inter(fonts);
  if (!inter) GTEST_SKIP() << "no Inter in " << text::testing::inter_dir;
  const text::Face* list[] = {inter};
  auto run = [&](float size, float x, float y, Color color, const char* text = "Needs you 09:41",
                 float letter_spacing = 0) {
    GlyphRun glyphs{inter, size, color, {}};
    for (const auto& g : text::shape(text, list, {.size_px = size, .letter_spacing = letter_spacing}).glyphs)
      glyphs.glyphs.push_back({g.id, x + g.x, y + g.y});
    return glyphs;
  };
  std::string long_text;
  for (int i = 0; i < 12; ++i) long_text += "Needs you 09:41 ";
  const Color ink{242, 243, 247, 255}, amber{255, 159, 8, 200}, ground{22, 26, 32, 255};
  auto cell = [](float x, float y, float w, float h, float r) { return PushClip{{{x, y, w, h}, all(r, r)}}; };
  struct Case {
    const char* name;
    std::vector<DisplayItem> items;
    bool shows = true;
  };
  const Case cases[] = {
      {"inside a cell", {cell(4, 4, 110, 30, 3), run(9, 8, 20, ink), PopClip{}}},
      {"out past the cell's right edge", {cell(4, 4, 40, 30, 3), run(9, 8, 20, ink), PopClip{}}},
      {"round the cell's corners",
       {cell(4, 4, 50, 14, 6), run(13, 2, 14, ink), run(13, 30, 18, amber), PopClip{}}},
      {"past edges between pixels", {cell(4.5f, 4.25f, 40.5f, 12.5f, 3), run(11, 6, 14, amber), PopClip{}}},
      {"wholly outside the cell", {cell(4, 4, 20, 20, 3), run(9, 40, 50, ink), PopClip{}}, false},
      {"nested cells, the outer one left",
       {cell(0, 0, 60, 60, 8), cell(10, 10, 100, 20, 2), run(9, 12, 24, ink), PopClip{}, PopClip{}}},
      {"in an opacity group, moved",
       {PushOpacity{0.5f}, PushTransform{{1, 0, 0, 1, 3.5f, 2}}, cell(4, 4, 60, 30, 3), run(10, 5, 20, amber),
        PopClip{}, PopTransform{}, PopOpacity{}}},
      // Too large for one mask of the whole run, however little of it the cell shows: its glyphs, drawn
      // over each other one by one, cover as one mask of them would not.
      {"large, glyph by glyph",
       {cell(2, 1, 116, 56, 0), run(500, -250, 300, amber, long_text.c_str(), -200), PopClip{}}},
  };
  // A polygon over the whole canvas clips nothing away, but the painter can't vouch for it.
  const PushClipPolygon whole{{0, 0, 120, 0, 120, 60, 0, 60}, false, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DisplayItem> known{FillRect{{0, 0, 120, 60}, ground}}, unknown = known;
    known.insert(known.end(), c.items.begin(), c.items.end());
    unknown.push_back(whole);
    unknown.insert(unknown.end(), c.items.begin(), c.items.end());
    unknown.push_back(PopClip{});
    Picture drawn = draw(known, 120, 60), clipped = draw(unknown, 120, 60);
    ASSERT_EQ(drawn.rgba.size(), clipped.rgba.size());
    EXPECT_TRUE(drawn.rgba == clipped.rgba);
    EXPECT_EQ(drawn.rgba != draw({FillRect{{0, 0, 120, 60}, ground}}, 120, 60).rgba, c.shows);
  }
}

// Glyphs land on quarter pixels across: a run moved by a quarter pixel draws other pixels, one moved
// by a whole pixel the same pixels one column over; and light text on dark ground gets more coverage
// than its plain mask, dark text on light a little less.
TEST(GlyphPhaseTest, GlyphsKeepTheirQuarterPixelAndTheColourSetsTheContrast) {
  text::FontCollection fonts;
  const text::Face* inter = add_inter(fonts);
  if (!inter) GTEST_SKIP() << "no Inter in " << text::testing::inter_dir;
  const text::Face* list[] = {inter};
  std::uint32_t l = text::shape("l", list, {}).glyphs.at(0).id;
  auto at = [&](float x, Color color) {
    return draw({FillRect{{0, 0, 40, 30},
                          color == Color{0, 0, 0, 255} ? Color{255, 255, 255, 255} : Color{0, 0, 0, 255}},
                 GlyphRun{inter, 16, color, {{l, x, 20}}}},
                40, 30);
  };
  const Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
  Picture base = at(10, black), quarter = at(10.25f, black), whole = at(11, black);
  EXPECT_NE(base.rgba, quarter.rgba);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x + 1 < 40; ++x) {
      ASSERT_EQ(testing::pixel(base, x, y), testing::pixel(whole, x + 1, y)) << x << ", " << y;
    }
  }
  // The stem's partly covered column: its ink (how far from the ground) against the mask's coverage.
  auto mask = inter->glyph_mask(l, 16, 0);
  int column = -1, row = 20 + mask->top + mask->height / 2;
  for (int x = 0; x < mask->width && column < 0; ++x) {
    int c = mask->coverage[static_cast<std::size_t>((mask->height / 2) * mask->stride + x)];
    if (c > 60 && c < 200) column = x;
  }
  ASSERT_GE(column, 0);
  int coverage = mask->coverage[static_cast<std::size_t>((mask->height / 2) * mask->stride + column)];
  int x = 10 + mask->left + column;
  EXPECT_LT(255 - testing::pixel(base, x, row).r, coverage);
  EXPECT_GT(testing::pixel(at(10, white), x, row).r, coverage + 5);
}

TEST_F(GlyphRasterTest, DrawsHugeGlyphsAsOutlines) {
  const text::Face* list[] = {ahem};
  std::uint32_t glyph = text::shape("X", list, {}).glyphs.at(0).id;
  // A 4000 px square from y = -3100 to 900, far larger than any glyph bitmap should be.
  Picture picture = draw({GlyphRun{ahem, 4000, green, {{glyph, -50, 100}}}});
  expect_pixels(picture, {{0, 0, green}, {99, 99, green}});
}

TEST_F(GlyphRasterTest, GivesTheSamePixelsEveryTime) {
  const text::Face* list[] = {ahem};
  std::uint32_t glyph = text::shape("A", list, {}).glyphs.at(0).id;
  std::vector<DisplayItem> items;
  for (int i = 0; i < 20; ++i) {
    items.push_back(GlyphRun{ahem, 7.3f + i, {10, 20, 30, 200}, {{glyph, 3.7f * i, 10.2f + 4 * i}}});
    items.push_back(FillRoundedRect{{{1.5f * i, 50, 13.3f, 9.1f}, all(3.3f, 2)}, {200, 10, 10, 90}});
  }
  Picture first = draw(items);
  Picture second = draw(items);
  EXPECT_EQ(first.rgba, second.rgba);
}

}  // namespace
}  // namespace htmldraw::paint

namespace htmldraw::paint {
namespace {

TEST(RasterTest, SkipsAbsurdGeometryAndDrawsTheRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  BorderSide side{5, BorderStyle::dashed, red};
  BorderSide huge{1e30f, BorderStyle::dotted, red}, dotted{5, BorderStyle::dotted, red};
  std::vector<DisplayItem> items = {
      FillRect{{nan, 0, 10, 10}, red},
      FillRect{{0, 0, inf, 10}, red},
      FillRect{{-1e30f, -1e30f, 2e30f, 2e30f}, red},
      FillRoundedRect{{{0, 0, 50, 50}, all(nan, inf)}, red},
      FillRoundedRect{{{0, 0, -50, 50}, all(10, 10)}, red},
      DrawBorder{{{0, 0, 1e30f, 1e30f}, all(1e30f, 1e30f)}, side, side, side, side},
      DrawBorder{{{0, 0, 50, 50}, {}}, huge, huge, huge, huge},
      DrawBorder{{{0, 0, nan, 50}, {}}, side, side, side, side},
      // Sides that fill the whole box leave dots and dashes no length to run along.
      DrawBorder{{{0, 0, 10, 10}, {}}, dotted, dotted, dotted, dotted},
      DrawBorder{{{20, 0, 10, 10}, all(5, 5)}, side, side, side, side},
      PushClip{{{nan, nan, nan, nan}, all(inf, inf)}},
      PushOpacity{nan},
      PopOpacity{},
      PopClip{},
      GlyphRun{nullptr, 10, red, {{1, 0, 0}}},
  };
  std::vector<DisplayItem> absurd = items;
  absurd.push_back(FillRect{{0, 0, 100, 100}, {0, 0, 0, 0}});
  auto nothing = raster(DisplayList{absurd}, 20, 20);
  ASSERT_TRUE(nothing) << nothing.error();

  items.push_back(FillRect{{60, 60, 10, 10}, blue});
  Picture picture = draw(items);
  expect_pixels(picture, {{65, 65, blue}});
}

}  // namespace
}  // namespace htmldraw::paint

namespace htmldraw::paint {
namespace {

TEST(RasterTest, AUnionOutlineGoesRoundTheRectsAsOneShape) {
  // Two parts of a box on two lines that overlap by 4 px: the band runs round both, never across the
  // parts themselves, and what lies beneath shows inside.
  DrawUnionOutline outline{{{10, 10, 60, 20}, {30, 26, 60, 20}}, 1, 3, testing::red};
  Picture p = testing::draw({FillRect{{0, 0, 100, 100}, testing::blue}, outline});
  testing::expect_pixels(p, {{20, 7, testing::red},    // above the first part
                             {50, 48, testing::red},   // below the second
                             {20, 33, testing::red},   // below the first, where the second isn't
                             {80, 23, testing::red},   // above the second, where the first isn't
                             {50, 28, testing::blue},  // where they overlap: no band across
                             {50, 31, testing::blue},  // the second part's top edge, inside the first
                             {50, 20, testing::blue},  // inside
                             {95, 95, testing::blue}});
}

}  // namespace
}  // namespace htmldraw::paint
