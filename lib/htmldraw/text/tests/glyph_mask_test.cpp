// Glyph masks: where a pen lands on the pixel grid, and masks that follow the pen's quarter-pixel phase
// and the exact size, unhinted.
#include "htmldraw/text/glyph_mask.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "font_files.h"
#include "htmldraw/text/shaper.h"

namespace htmldraw::text {
namespace {

TEST(PenPositionTest, RoundsAcrossToQuartersAndDownToWholePixels) {
  struct Case {
    double x, y;
    long px, py;
    int phase;
  };
  const Case cases[] = {
      {10, 20, 10, 20, 0},  {10.12, 20.4, 10, 20, 0}, {10.13, 20.5, 10, 21, 1}, {10.5, 19.6, 10, 20, 2},
      {10.74, 0, 10, 0, 3}, {10.9, 0, 11, 0, 0},      {-0.3, -0.5, -1, 0, 3},   {-0.05, -0.6, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + ", " + ::testing::PrintToString(c.y));
    PenPosition pen = pen_position(c.x, c.y);
    EXPECT_EQ(pen.x, c.px);
    EXPECT_EQ(pen.y, c.py);
    EXPECT_EQ(pen.phase, c.phase);
  }
}

class GlyphMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(testing::inter_dir) + "Inter-Regular.otf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no Inter at " << path;
    ASSERT_TRUE(fonts.add(testing::read_bytes(path)));
    inter = fonts.faces()[0].get();
    const Face* list[] = {inter};
    l = shape("l", list, {}).glyphs.at(0).id;
  }

  // The mask's ink and the x of its centre of ink, from the pen.
  static std::pair<double, double> ink(const GlyphMask& mask) {
    double total = 0, moment = 0;
    for (int y = 0; y < mask.height; ++y) {
      for (int x = 0; x < mask.width; ++x) {
        double c = mask.coverage[static_cast<std::size_t>(y * mask.stride + x)];
        total += c;
        moment += c * (mask.left + x + 0.5);
      }
    }
    return {total, total > 0 ? moment / total : 0};
  }

  FontCollection fonts;
  const Face* inter = nullptr;
  std::uint32_t l = 0;
};

TEST_F(GlyphMaskTest, EachPhaseMovesTheInkAQuarterPixelRight) {
  auto [ink0, previous] = ink(*inter->glyph_mask(l, 16, 0));
  ASSERT_GT(ink0, 0);
  for (int phase = 1; phase < kGlyphPhases; ++phase) {
    SCOPED_TRACE(phase);
    auto mask = inter->glyph_mask(l, 16, phase);
    auto [amount, centre] = ink(*mask);
    EXPECT_NEAR(amount / ink0, 1, 0.02);  // the same stem, only moved
    // Whole pixels blur the move a little: a quarter pixel give or take.
    EXPECT_GT(centre - previous, 0.15);
    EXPECT_LT(centre - previous, 0.4);
    previous = centre;
    EXPECT_EQ(mask->stride % 4, 0);
    EXPECT_GE(mask->stride, mask->width);
  }
}

TEST_F(GlyphMaskTest, FractionalSizesAreDrawnAtTheirSizeAndMasksAreKept) {
  // Unhinted outlines scale with the size: the stem's ink grows with its height and width.
  double at16 = ink(*inter->glyph_mask(l, 16, 0)).first;
  double at16_5 = ink(*inter->glyph_mask(l, 16.5f, 0)).first;
  EXPECT_NEAR(at16_5 / at16, (16.5 * 16.5) / (16.0 * 16.0), 0.03);
  EXPECT_EQ(inter->glyph_mask(l, 16.5f, 2), inter->glyph_mask(l, 16.5f, 2));
  // A glyph the face doesn't have gives an empty mask, not a failure.
  auto missing = inter->glyph_mask(0xfffffu, 16, 0);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->width * missing->height, 0);
}

}  // namespace
}  // namespace htmldraw::text
