// Gradients, box shadows, transforms and filter groups, checked pixel by pixel against values worked
// out by hand (premultiplied mixing, the filter matrices); and that hostile sizes stay bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testing/cpu_time.h"
#include "htmldraw/paint/blur.h"
#include "htmldraw/paint/raster.h"
#include "pixels.h"

namespace htmldraw::paint {
namespace {

using testing::blue;
using testing::clear;
using testing::draw;
using testing::expect_pixels;
using testing::pixel;
using testing::red;

constexpr Color white{255, 255, 255, 255};
constexpr Color black{0, 0, 0, 255};

FillGradient fill(Gradient g, Rect area = {0, 0, 100, 100}) {
  FillGradient f;
  f.area = area;
  f.tile = area;
  f.gradient = std::move(g);
  return f;
}

Gradient linear(float x0, float y0, float x1, float y1, std::vector<GradientStop> stops) {
  Gradient g;
  g.kind = GradientKind::linear;
  g.x0 = x0, g.y0 = y0, g.x1 = x1, g.y1 = y1;
  g.stops = std::move(stops);
  return g;
}

TEST(GradientTest, MixesStopsInPremultipliedColour) {
  // Pixel centres sit at x + 0.5: pixel 49 is at 49.5 % of the line.
  Picture p = draw({fill(linear(0, 0, 100, 0, {{0, red}, {1, blue}}))});
  expect_pixels(p, {{0, 50, {254, 0, 1, 255}}, {49, 50, {129, 0, 126, 255}}, {99, 50, blue}}, 1);
  // Red to transparent stays red as it fades, as browsers draw it (no darkening towards black).
  Picture fade = draw({fill(linear(0, 0, 100, 0, {{0, red}, {1, clear}}))});
  EXPECT_TRUE(testing::near(pixel(fade, 49, 50), {255, 0, 0, 128}, 2)) << pixel(fade, 49, 50);
}

TEST(GradientTest, LandsInPlaceInsideGroupsAndTransforms) {
  // A group's layer starts where its content does, and a transform moves the gradient with the box.
  auto ramp = [] { return fill(linear(0, 0, 20, 0, {{0, red}, {1, blue}}), {30, 40, 20, 10}); };
  Picture grouped = draw({PushOpacity{1}, ramp(), PopOpacity{}});
  Picture moved = draw({PushTransform{{1, 0, 0, 1, 20, 10}},
                        fill(linear(0, 0, 20, 0, {{0, red}, {1, blue}}), {10, 30, 20, 10}), PopTransform{}});
  Picture plain = draw({ramp()});
  for (const Picture* p : {&grouped, &moved}) {
    for (int x : {29, 30, 40, 49, 50}) {
      EXPECT_TRUE(testing::near(pixel(*p, x, 45), pixel(plain, x, 45), 1))
          << x << ": " << pixel(*p, x, 45) << " vs " << pixel(plain, x, 45);
    }
  }
  EXPECT_EQ(pixel(plain, 30, 45), pixel(plain, 30, 40));
  EXPECT_EQ(pixel(plain, 29, 45), clear);
}

TEST(GradientTest, HoldsEndColoursBeyondTheStopsAndHonoursHints) {
  GradientStop first{0.25f, red};
  first.hint = 0.35f;  // half way at 35 %, not at 50 %
  Picture p = draw({fill(linear(0, 0, 100, 0, {first, {0.75f, blue}}))});
  expect_pixels(p, {{5, 0, red}, {95, 0, blue}, {35, 0, {128, 0, 127, 255}}}, 3);
}

TEST(GradientTest, RepeatsAndDrawsHardStops) {
  Gradient g = linear(0, 0, 0, 100, {{0, red}, {0.1f, red}, {0.1f, blue}, {0.2f, blue}});
  g.repeating = true;
  Picture p = draw({fill(g)});
  expect_pixels(p, {{50, 5, red}, {50, 15, blue}, {50, 25, red}, {50, 95, blue}}, 0);
}

TEST(GradientTest, RadialAndConicShapes) {
  Gradient radial;
  radial.kind = GradientKind::radial;
  radial.cx = 50, radial.cy = 50, radial.rx = 40, radial.ry = 20;
  radial.stops = {{0, white}, {1, black}};
  Picture r = draw({fill(radial)});
  expect_pixels(
      r, {{50, 50, {248, 248, 248, 255}}, {50, 75, black}, {95, 50, black}, {70, 50, {128, 128, 128, 255}}},
      4);

  // Fading out, it is drawn only as far as its ellipse: the same pixels, less work.
  Gradient fading = radial;
  fading.stops = {{0, red}, {0.5f, clear}};
  FillGradient repeated = fill(fading);
  repeated.repeat_x = repeated.repeat_y = true;
  Picture f = draw({repeated});
  EXPECT_NEAR(pixel(f, 60, 50).a, 120, 3);  // t = 0.264 of the radius: 53 % of the way to the last stop
  expect_pixels(f, {{50, 50, {255, 0, 0, 241}}, {75, 50, clear}, {5, 5, clear}}, 2);

  Gradient conic;
  conic.kind = GradientKind::conic;
  conic.cx = 50, conic.cy = 50;
  conic.start_angle = static_cast<float>(M_PI / 2);  // from 90deg: the first stop points right
  conic.stops = {{0, red}, {0.25f, red}, {0.25f, blue}, {0.5f, blue}, {0.5f, white}, {1, white}};
  Picture c = draw({fill(conic)});
  expect_pixels(c, {{75, 75, red}, {25, 75, blue}, {25, 25, white}, {75, 25, white}}, 0);
}

TEST(GradientTest, KeepsToARoundedArea) {
  FillGradient f = fill(linear(0, 0, 0, 100, {{0, red}, {1, red}}));
  f.radii = {{20, 20}, {20, 20}, {20, 20}, {20, 20}};
  Picture p = draw({f});
  // The corners' curves cut the corners; the middle, its bands and the inner parts of the corners fill.
  expect_pixels(p,
                {{1, 1, clear},
                 {98, 98, clear},
                 {50, 50, red},
                 {1, 50, red},
                 {50, 1, red},
                 {15, 15, red},
                 {20, 0, red},
                 {21, 0, red},
                 {79, 99, red}},
                0);
  EXPECT_EQ(pixel(p, 3, 3).a, 0);
}

// The corners of a rounded fill are filled along their curves; clipping the plain fill to the same
// outline is the slow way to the same pixels (the coverage may round a level apart).
TEST(GradientTest, RoundedFillsMatchTheFillClippedToTheirOutline) {
  auto conic_ring = [] {
    Gradient g;
    g.kind = GradientKind::conic;
    g.cx = g.cy = 32;
    g.stops = {{0, blue}, {0.72f, blue}, {0.72f, {255, 255, 255, 26}}};
    return g;
  };
  auto radial_glow = [] {
    Gradient g;
    g.kind = GradientKind::radial;
    g.cx = 40, g.cy = 10, g.rx = g.ry = 60;
    g.stops = {{0, {99, 102, 241, 200}}, {1, {99, 102, 241, 0}}};
    return g;
  };
  struct Case {
    const char* name;
    Rect area;
    float radius;
    Gradient gradient;
    Matrix map;
  };
  const std::vector<Case> cases = {
      {"card on whole pixels", {10, 10, 80, 60}, 18, linear(0, 0, 80, 60, {{0, red}, {1, blue}}), {}},
      {"card on fractions of a pixel",
       {10.3f, 9.6f, 80.5f, 60.2f},
       18,
       linear(0, 0, 80, 60, {{0, red}, {1, {0, 0, 255, 100}}}),
       {}},
      {"pill", {5, 40, 90, 20}, 999, linear(0, 0, 90, 0, {{0, red}, {1, blue}}), {}},
      {"ring", {18, 18, 64, 64}, 32, conic_ring(), {}},
      {"glow in a rounded panel", {0, 0, 100, 80}, 24, radial_glow(), {}},
      {"rotated pill",
       {10, 40, 80, 20},
       10,
       linear(0, 0, 80, 0, {{0, red}, {1, blue}}),
       {0.9986f, -0.0523f, 0.0523f, 0.9986f, 0, 3}},
      {"card scaled up", {2, 2, 30, 20}, 6, linear(0, 0, 30, 0, {{0, red}, {1, blue}}), {3, 0, 0, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillGradient rounded = fill(c.gradient, c.area);
    rounded.radii = {{c.radius, c.radius}, {c.radius, c.radius}, {c.radius, c.radius}, {c.radius, c.radius}};
    FillGradient plain = fill(c.gradient, c.area);
    Picture fast =
        draw({FillRect{{0, 0, 100, 100}, {20, 30, 40, 255}}, PushTransform{c.map}, rounded, PopTransform{}});
    Picture slow = draw({FillRect{{0, 0, 100, 100}, {20, 30, 40, 255}}, PushTransform{c.map},
                         PushClip{RoundedRect{c.area, rounded.radii}}, plain, PopClip{}, PopTransform{}});
    int worst = 0;
    for (std::size_t i = 0; i < fast.rgba.size(); ++i)
      worst = std::max(worst, std::abs(fast.rgba[i] - slow.rgba[i]));
    EXPECT_LE(worst, 2);
  }
}

TEST(GradientTest, TilesRepeatWithGapsInsideTheArea) {
  FillGradient f = fill(linear(0, 0, 10, 0, {{0, red}, {1, red}}), {0, 0, 100, 100});
  f.tile = {0, 0, 10, 10};
  f.repeat_x = true;
  f.gap_x = 10;
  Picture p = draw({f});
  expect_pixels(p, {{5, 5, red}, {15, 5, clear}, {25, 5, red}, {5, 15, clear}}, 0);
}

TEST(GradientTest, TilesBetweenPixelsAreResampledAsTheBrowserDrawsThem) {
  // A hard-stop line at the start of each tile, repeated across.
  auto lines = [](Rect tile, float line) {
    FillGradient f =
        fill(linear(0, 0, tile.width, 0,
                    {{0, white}, {line / tile.width, white}, {line / tile.width, clear}, {1, clear}}),
             {0, 0, 100, 10});
    f.tile = tile;
    f.repeat_x = true;
    return draw({f}, 100, 10);
  };
  // 1.5 px lines in 33.3 px tiles from x = -0.5: the alpha the reference browser gives (each tile is an
  // image of 34 px stretched over its 33.3, filtered where it lands).
  Picture fractional = lines({-0.5f, 0, 33.3f, 10}, 1.5f);
  const std::pair<int, int> expected[] = {{0, 255},  {1, 117},  {2, 0}, {32, 52},
                                          {33, 255}, {34, 193}, {35, 0}};
  for (auto [x, alpha] : expected) EXPECT_NEAR(pixel(fractional, x, 5).a, alpha, 8) << x;
  // Tiles on whole pixels stay sharp.
  Picture whole = lines({-1, 0, 40, 10}, 1.25f);
  for (auto [x, alpha] : {std::pair{0, 0}, {1, 0}, {38, 0}, {39, 255}, {40, 0}, {79, 255}, {80, 0}})
    EXPECT_EQ(pixel(whole, x, 5).a, alpha) << x;
}

TEST(BoxShadowTest, OuterShadowsStayOutsideTheBoxAndFadeAtTheShapesEdge) {
  RoundedRect box{{30, 30, 40, 40}, {}};
  Picture p = draw({DrawBoxShadow{box, box, 10, 0, 0, 0, black, false}});
  expect_pixels(p, {{50, 50, clear}, {75, 50, black}, {81, 50, clear}, {75, 25, clear}}, 0);

  // A blur radius of 20 is a Gaussian of σ = 10: the shape's edge (x = 90) is half covered, half a σ
  // inside it Φ(0.5) = 69 %, a σ outside Φ(-1) = 16 % (times Φ(2) = 98 % from the top and bottom edges).
  Picture blurred = draw({DrawBoxShadow{box, box, 20, 0, 20, 0, black, false}}, 200, 100);
  EXPECT_NEAR(pixel(blurred, 90, 50).a, 125, 8);
  EXPECT_NEAR(pixel(blurred, 85, 50).a, 172, 8);
  EXPECT_NEAR(pixel(blurred, 100, 50).a, 40, 8);
  EXPECT_EQ(pixel(blurred, 50, 50), clear);
}

TEST(BoxShadowTest, ABlurredShadowLeavesTheBoxClearUnderAnyTransform) {
  RoundedRect box{{30, 30, 40, 40}, {{8, 8}, {8, 8}, {8, 8}, {8, 8}}};
  for (Matrix m : {Matrix{}, Matrix{1, 0, 0, 1, 0.5f, 0.25f}, Matrix{0.9f, 0.3f, -0.3f, 0.9f, 15, -10}}) {
    Picture p = draw({PushTransform{m}, DrawBoxShadow{box, box, 3, 3, 16, 2, black, false}, PopTransform{}});
    // The box's centre is clear; beside the box, the shadow shows.
    float cx = m.a * 50 + m.c * 50 + m.e, cy = m.b * 50 + m.d * 50 + m.f;
    float ox = m.a * 78 + m.c * 50 + m.e, oy = m.b * 78 + m.d * 50 + m.f;
    EXPECT_EQ(pixel(p, int(cx), int(cy)).a, 0) << m.a << " " << m.e;
    EXPECT_EQ(pixel(p, int(cx) + 10, int(cy) + 10).a, 0) << m.a << " " << m.e;
    EXPECT_GT(pixel(p, int(ox), int(oy)).a, 60) << m.a << " " << m.e;
  }
}

TEST(BoxShadowTest, NoPixelWhollyInsideTheBoxIsShadowed) {
  // The part well inside the box is skipped, not drawn; a box off the pixel grid leaves pixels that part
  // only partly covers, and the box covers them whole.
  for (Rect rect : {Rect{30, 30, 60, 50}, Rect{30.4f, 30.6f, 60, 50}, Rect{29.7f, 31.2f, 60.5f, 50.5f}}) {
    RoundedRect box{rect, {{8, 8}, {8, 8}, {8, 8}, {8, 8}}};
    Picture p = draw({DrawBoxShadow{box, box, 0, 4, 32, 0, black, false}}, 160, 140);
    for (int y = int(std::ceil(rect.y)) + 8; y + 1 <= int(rect.y + rect.height) - 8; ++y) {
      for (int x = int(std::ceil(rect.x)) + 8; x + 1 <= int(rect.x + rect.width) - 8; ++x) {
        ASSERT_EQ(pixel(p, x, y).a, 0) << rect.x << "," << rect.y << " at " << x << "," << y;
      }
    }
    EXPECT_GT(pixel(p, int(rect.x) - 4, 55).a, 40) << rect.x;
  }
}

TEST(BoxShadowTest, SpreadGrowsTheShapeAndInsetFillsThePaddingEdge) {
  RoundedRect box{{30, 30, 40, 40}, {}};
  Picture spread = draw({DrawBoxShadow{box, box, 0, 0, 0, 5, red, false}});
  expect_pixels(spread, {{27, 50, red}, {24, 50, clear}, {50, 50, clear}}, 0);

  Picture inset = draw({FillRect{box.rect, white}, DrawBoxShadow{box, box, 0, 0, 0, 5, red, true}});
  expect_pixels(inset, {{32, 50, red}, {50, 50, white}, {67, 50, red}, {25, 50, clear}}, 0);

  // Blurred, an inset shadow still keeps inside the padding box: darkest at the edge, gone mid-box.
  Picture soft = draw({FillRect{box.rect, white}, DrawBoxShadow{box, box, 0, 0, 10, 0, red, true}});
  expect_pixels(
      soft,
      {{25, 50, clear}, {75, 50, clear}, {50, 20, clear}, {50, 50, white}, {5, 50, clear}, {95, 95, clear}},
      0);
  EXPECT_GT(pixel(soft, 30, 50).g, 100);  // half covered at the very edge (σ = 5)
  EXPECT_LT(pixel(soft, 30, 50).g, 200);
}

TEST(TransformTest, MovesRotatesAndNests) {
  Picture p = draw({PushTransform{{1, 0, 0, 1, 20, 10}}, FillRect{{0, 0, 10, 10}, red}, PopTransform{},
                    FillRect{{0, 0, 5, 5}, blue}});
  expect_pixels(p, {{25, 15, red}, {5, 5, clear}, {2, 2, blue}}, 0);
  // A quarter turn about (50, 50) takes the rect right of the centre to below it.
  Picture r = draw({PushTransform{{0, 1, -1, 0, 100, 0}}, FillRect{{60, 45, 20, 10}, red}, PopTransform{}});
  expect_pixels(r, {{50, 70, red}, {70, 50, clear}}, 0);
  // A map that can't be inverted shows nothing.
  Picture flat = draw({PushTransform{{0, 0, 0, 0, 0, 0}}, FillRect{{0, 0, 100, 100}, red}, PopTransform{},
                       FillRect{{0, 0, 1, 1}, blue}});
  expect_pixels(flat, {{50, 50, clear}, {0, 0, blue}}, 0);
}

// A flattened 3D transform: w = g·x + h·y + i divides each point.
PushTransform projective(Matrix m, float g, float h, float i) {
  PushTransform t{m};
  t.flattened = true;
  t.g = g, t.h = h, t.i = i;
  return t;
}

TEST(TransformTest, AFlattenedTransformDividesByWAndCutsWhatIsBehindTheViewer) {
  // x' = x / (1 + x/100), y' = y / (1 + x/100): points left of x = -100 are behind the viewer. Without
  // the cut, (-150, -5) (w = -0.5) would land at (300, 10).
  Picture p =
      draw({projective({}, 0.01f, 0, 1), FillRect{{-200, -200, 400, 400}, red}, PopTransform{}}, 400, 20);
  expect_pixels(p, {{20, 10, red}, {60, 10, red}, {75, 10, clear}, {100, 10, clear}, {300, 10, clear}}, 0);
  // w = 2 everywhere: the rect is drawn at half its size, its inside as solid as a plain fill.
  Picture half = draw({projective({}, 0, 0, 2), FillRect{{20, 20, 60, 40}, blue}, PopTransform{}});
  expect_pixels(half, {{12, 12, blue}, {38, 28, blue}, {42, 20, clear}, {20, 32, clear}}, 0);
  // Inside an affine transform the flattened map comes after it, and a group inside the layer draws.
  Picture nested = draw({PushTransform{{1, 0, 0, 1, 50, 0}}, projective({}, 0, 0, 2), PushOpacity{0.5f},
                         FillRect{{0, 0, 40, 40}, red}, PopOpacity{}, PopTransform{}, PopTransform{}});
  expect_pixels(nested, {{60, 10, {255, 0, 0, 128}}, {40, 10, clear}, {60, 30, clear}}, 1);
  // Magnified four times (w = 1/4), a 1 px line is drawn from a finer layer: 4 solid px, not a blur.
  Picture near = draw({projective({}, 0, 0, 0.25f), FillRect{{10, 10, 1, 10}, red}, PopTransform{}});
  expect_pixels(near, {{40, 60, red}, {41, 60, red}, {42, 60, red}, {43, 60, red}, {45, 60, clear}}, 0);
  // Seen edge-on (no inverse): nothing.
  Picture edge = draw({projective({0, 0, 0, 1, 0, 0}, 0, 0, 1), FillRect{{0, 0, 100, 100}, red},
                       PopTransform{}, FillRect{{0, 0, 1, 1}, blue}});
  expect_pixels(edge, {{50, 50, clear}, {0, 0, blue}}, 0);
}

FilterOp op(FilterOp::Kind kind, float amount) {
  FilterOp o;
  o.kind = kind;
  o.amount = amount;
  return o;
}

TEST(FilterTest, ColourFunctionsFollowTheirMatrices) {
  using K = FilterOp::Kind;
  struct Case {
    FilterOp op;
    Color in, want;
  };
  // Worked from the matrices: grayscale's luma row .2126/.7152/.0722, sepia's rows, hue-rotate by
  // 180deg, contrast about 0.5.
  std::vector<Case> cases = {
      {op(K::grayscale, 1), red, {54, 54, 54, 255}},
      {op(K::grayscale, 0.5f), red, {155, 27, 27, 255}},
      {op(K::sepia, 1), red, {100, 89, 69, 255}},
      {op(K::invert, 1), {255, 0, 51, 255}, {0, 255, 204, 255}},
      {op(K::brightness, 0.5f), {200, 100, 50, 255}, {100, 50, 25, 255}},
      {op(K::contrast, 2), {192, 64, 128, 255}, {255, 0, 128, 255}},
      {op(K::saturate, 0), red, {54, 54, 54, 255}},
      {op(K::hue_rotate, 180), red, {0, 109, 109, 255}},
      {op(K::opacity, 0.5f), red, {255, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    Picture p = draw({PushFilter{{c.op}}, FillRect{{0, 0, 100, 100}, c.in}, PopFilter{}});
    EXPECT_TRUE(testing::near(pixel(p, 50, 50), c.want, 2))
        << "filter kind " << int(c.op.kind) << ": " << pixel(p, 50, 50) << ", want " << c.want;
  }
}

TEST(FilterTest, BlurAndDropShadowSpreadTheGroup) {
  using K = FilterOp::Kind;
  Picture blurred = draw({PushFilter{{op(K::blur, 4)}}, FillRect{{50, 0, 50, 100}, black}, PopFilter{}});
  EXPECT_NEAR(pixel(blurred, 50, 50).a, 128, 12);  // the edge at x = 50 is half covered
  EXPECT_EQ(pixel(blurred, 30, 50).a, 0);
  EXPECT_EQ(pixel(blurred, 75, 50).a, 255);

  // The group's layer covers what its records draw and what the blur spreads it to, no less.
  Picture middle = draw({PushOpacity{1}, PushFilter{{op(K::blur, 4)}}, FillRect{{40, 40, 20, 20}, black},
                         PopFilter{}, PopOpacity{}});
  EXPECT_NEAR(pixel(middle, 36, 50).a, 48, 10);  // 0.9 σ outside: Φ(-0.9) ≈ 19 %
  EXPECT_GT(pixel(middle, 30, 50).a, 0);

  FilterOp shadow = op(K::drop_shadow, 0);
  shadow.offset_x = 10, shadow.offset_y = 5, shadow.color = red;
  Picture p = draw({PushFilter{{shadow}}, FillRect{{20, 20, 20, 20}, blue}, PopFilter{}});
  expect_pixels(p, {{30, 30, blue}, {45, 42, red}, {45, 22, clear}, {25, 42, clear}}, 0);
}

TEST(FilterTest, WhatLiesBeyondTheClipFeedsTheFilter) {
  using K = FilterOp::Kind;
  FilterOp shadow = op(K::drop_shadow, 0);
  shadow.offset_x = 30, shadow.color = red;
  struct Case {
    const char* what;
    std::vector<DisplayItem> items;
    std::vector<testing::Probe> want;
  };
  std::vector<Case> cases = {
      {"a blurred box over the left edge stays solid there",
       {PushFilter{{op(K::blur, 4)}}, FillRect{{-50, -50, 100, 200}, black}, PopFilter{}},
       {{0, 50, black}, {2, 2, black}}},
      {"the shadow of a box wholly off the canvas shows inside it",
       {PushFilter{{shadow}}, FillRect{{-40, 20, 30, 20}, blue}, PopFilter{}},
       {{10, 30, red}, {25, 30, clear}}},
      {"a clip cuts the filtered group, not what it filters",
       {PushClip{{{0, 0, 50, 100}, {}}}, PushFilter{{op(K::blur, 4)}}, FillRect{{0, 0, 100, 100}, black},
        PopFilter{}, PopClip{}},
       {{49, 50, black}, {50, 50, clear}}},
  };
  for (const Case& c : cases) {
    Picture p = draw(c.items);
    for (const testing::Probe& at : c.want) {
      EXPECT_TRUE(testing::near(pixel(p, at.x, at.y), at.want, 1))
          << c.what << ": at (" << at.x << ", " << at.y << ") " << pixel(p, at.x, at.y) << ", want "
          << at.want;
    }
  }
}

TEST(BlurTest, KeepsTheSumAndIsSymmetric) {
  std::vector<std::uint8_t> line(41 * 41, 0);
  line[20 * 41 + 20] = 255;
  box_blur(line.data(), 41, 41, 41, 1, 0.1f);  // too small to change anything
  EXPECT_EQ(line[20 * 41 + 20], 255);
  std::vector<std::uint8_t> square(41 * 41, 0);
  for (int y = 15; y < 26; ++y)
    for (int x = 15; x < 26; ++x) square[y * 41 + x] = 255;
  box_blur(square.data(), 41, 41, 41, 1, 3);
  int sum = 0;
  for (auto v : square) sum += v;
  EXPECT_NEAR(sum, 121 * 255, 121 * 255 / 20);
  for (int d = 0; d < 20; ++d) EXPECT_NEAR(square[20 * 41 + 20 - d], square[20 * 41 + 20 + d], 1) << d;
  EXPECT_EQ(blur_reach(0), 0);
  EXPECT_EQ(blur_reach(1e9f), blur_reach(max_blur_sigma));
}

TEST(EffectsBoundsTest, HostileSizesDrawQuicklyWithinTheCanvas) {
  using K = FilterOp::Kind;
  // The same records at sizes a page draws, then at hostile ones: what is drawn is clamped to the canvas,
  // so the hostile list costs about what the ordinary one does.
  const auto records = [](float big, float tile, float blur) {
    RoundedRect box{{10, 10, 20, 20}, {}};
    RoundedRect huge{{-big, -big, 2 * big, 2 * big}, {}};
    FillGradient tiny_tiles = fill(linear(0, 0, 1, 0, {{0, red}, {1, blue}}), {-big, -big, 2 * big, 2 * big});
    tiny_tiles.tile = {0, 0, tile, tile};
    tiny_tiles.repeat_x = tiny_tiles.repeat_y = true;
    FillGradient huge_tile = fill(linear(0, 0, 1, 0, {{0, red}, {1, blue}}));
    huge_tile.tile = {0, 0, big / 10, big / 10};
    huge_tile.repeat_x = true;
    const float scale = big > 1e6f ? 1000 : 1;
    return std::vector<DisplayItem>{DrawBoxShadow{box, box, blur, -blur, blur, blur, black, false},
                                    DrawBoxShadow{huge, huge, 0, 0, blur, -blur, black, true},
                                    DrawBoxShadow{box, box, NAN, NAN, NAN, NAN, black, false},
                                    PushTransform{{scale, 0, 0, scale, 0, 0}},
                                    PushFilter{{op(K::blur, blur), op(K::drop_shadow, blur)}},
                                    FillRect{{0, 0, 1, 1}, red},
                                    tiny_tiles,
                                    huge_tile,
                                    PopFilter{},
                                    PopTransform{}};
  };
  const auto hostile = records(1e9f, 0.01f, 1e9f), ordinary = records(300, 10, 8);
  Picture p;
  const auto hostile_cost = kirova::testing::thread_cpu_time([&] { p = draw(hostile, 200, 200); });
  EXPECT_EQ(p.width, 200u);
  const auto ordinary_cost = kirova::testing::thread_cpu_time([&] { (void)draw(ordinary, 200, 200); });
  EXPECT_LT(kirova::testing::cost_ratio(hostile_cost, ordinary_cost), 20);
}

}  // namespace
}  // namespace htmldraw::paint
