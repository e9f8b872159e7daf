// Mask groups, checked pixel by pixel: each operator against the coverage it gives where the top layer,
// the bottom one, both or neither cover; luminance against its weights; the mask moving with a
// transform; and a repaint of a changed mask matching a whole new picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "htmldraw/paint/raster.h"
#include "htmldraw/paint/redraw.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

using testing::clear;
using testing::draw;
using testing::pixel;
using testing::red;

std::shared_ptr<const DisplayList> layer_of(std::vector<DisplayItem> items) {
  return std::make_shared<const DisplayList>(DisplayList{std::move(items)});
}

// A red square seen through `mask`.
Picture masked(PushMask mask) { return draw({std::move(mask), FillRect{{0, 0, 100, 100}, red}, PopMask{}}); }

TEST(MaskTest, EachOperatorPutsTheTopLayerOnTheOnesBeneath) {
  // The top layer covers x < 60, the bottom one x >= 40: probe x = 20 (top only), 50 (both), 80
  // (bottom only); nothing covers y >= 50.
  auto top = layer_of({FillRect{{0, 0, 60, 50}, red}});
  auto bottom = layer_of({FillRect{{40, 0, 60, 50}, red}});
  using O = CompositeOperator;
  struct Case {
    O op;
    bool top_only, both, bottom_only;
  };
  const Case cases[] = {
      {O::source_over, true, true, true},
      {O::source_out, true, false, false},
      {O::source_in, false, true, false},
      {O::xor_, true, false, true},
      {O::destination_out, false, false, true},
      {O::destination_in, false, true, false},
      {O::copy, true, true, false},
      {O::clear, false, false, false},
      {O::source_atop, false, true, true},
      {O::destination_over, true, true, true},
      {O::destination_atop, true, true, false},
      {O::plus_lighter, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    Picture p = masked(PushMask{{{top, false, c.op}, {bottom, false, O::source_over}}});
    EXPECT_EQ(pixel(p, 20, 25), c.top_only ? red : clear);
    EXPECT_EQ(pixel(p, 50, 25), c.both ? red : clear);
    EXPECT_EQ(pixel(p, 80, 25), c.bottom_only ? red : clear);
    EXPECT_EQ(pixel(p, 50, 75), clear);
  }
}

TEST(MaskTest, TheBottomLayersOperatorHasNothingToWorkOn) {
  // Alone, an intersecting layer still shows; an empty layer (an image of none) beneath one that
  // intersects leaves nothing.
  auto square = layer_of({FillRect{{0, 0, 50, 50}, red}});
  Picture alone = masked(PushMask{{{square, false, CompositeOperator::source_in}}});
  EXPECT_EQ(pixel(alone, 25, 25), red);
  EXPECT_EQ(pixel(alone, 75, 75), clear);
  Picture over_none =
      masked(PushMask{{{square, false, CompositeOperator::source_in}, {layer_of({}), false}}});
  EXPECT_EQ(pixel(over_none, 25, 25), clear);
}

TEST(MaskTest, LuminanceWeighsTheLayersColours) {
  // Rec. 709 weights: white covers fully, pure red 21 %, green 72 %, blue 7 %; a half-transparent
  // white half; black nothing. Alpha mode takes each as opaque.
  const Color colours[] = {{255, 255, 255, 255}, {255, 0, 0, 255},     {0, 255, 0, 255},
                           {0, 0, 255, 255},     {255, 255, 255, 128}, {0, 0, 0, 255}};
  const int want[] = {255, 54, 182, 18, 128, 0};
  std::vector<DisplayItem> stripes;
  for (int i = 0; i < 6; ++i) stripes.push_back(FillRect{{i * 10.0f, 0, 10, 10}, colours[i]});
  Picture lum = masked(PushMask{{{layer_of(stripes), true}}});
  Picture alpha = masked(PushMask{{{layer_of(stripes), false}}});
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(pixel(lum, i * 10 + 5, 5).a, want[i], 1) << i;
    EXPECT_EQ(pixel(alpha, i * 10 + 5, 5).a, colours[i].a) << i;
  }
}

TEST(MaskTest, TheMaskMovesWithTheTransformAndNestsInOtherGroups) {
  auto square = layer_of({FillRect{{0, 0, 20, 20}, red}});
  Picture p = draw({PushTransform{{1, 0, 0, 1, 30, 40}}, PushOpacity{0.5f}, PushMask{{{square, false}}},
                    FillRect{{-10, -10, 100, 100}, red}, PopMask{}, PopOpacity{}, PopTransform{}});
  EXPECT_TRUE(testing::near(pixel(p, 40, 50), {255, 0, 0, 128}, 1)) << pixel(p, 40, 50);
  EXPECT_EQ(pixel(p, 25, 50), clear);
  EXPECT_EQ(pixel(p, 55, 65), clear);
}

TEST(MaskTest, ARedrawFollowsAChangedMaskOrContent) {
  // The frame before: a small square of mask over a list of stripes; then the mask moves, the mask's
  // mode changes, or a stripe inside changes. Each redraw gives the pixels a whole drawing does.
  auto list = [](float mask_x, bool luminance, Color stripe) {
    auto square = layer_of({FillRect{{mask_x, 10, 40, 40}, {128, 128, 128, 255}}});
    return DisplayList{{PushMask{{{square, luminance}}}, FillRect{{0, 0, 100, 100}, red},
                        FillRect{{0, 20, 100, 10}, stripe}, PopMask{}, FillRect{{0, 90, 10, 10}, red}}};
  };
  const DisplayList changes[] = {list(30, false, testing::blue), list(10, true, testing::blue),
                                 list(10, false, testing::green)};
  for (const DisplayList& next : changes) {
    KeptPicture kept;
    ASSERT_TRUE(redraw(kept, list(10, false, testing::blue), 100, 100));
    ASSERT_TRUE(redraw(kept, next, 100, 100));
    auto whole = raster(next, 100, 100);
    ASSERT_TRUE(whole);
    std::vector<std::uint8_t> redrawn(whole->rgba.size());
    straight_rows(kept, 0, 100, redrawn.data());
    EXPECT_EQ(redrawn, whole->rgba);
  }
}

}  // namespace
}  // namespace htmldraw::paint
