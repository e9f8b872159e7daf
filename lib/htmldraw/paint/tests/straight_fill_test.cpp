// Box fills written straight into the canvas's pixels give the bytes cairo's own fill gives: over
// opaque and translucent pixels, in colours with and without alpha, for rects and rounded rects of many
// sizes and radii, inside clips, groups and moves, and on fractions of a pixel (which cairo draws).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmldraw/paint/raster.h"

namespace htmldraw::paint {
namespace {

constexpr std::uint32_t kWidth = 120, kHeight = 90;

// What lies under the boxes: opaque and translucent bands, and a clear corner.
std::vector<DisplayItem> underneath() {
  return {FillRect{{0, 0, 120, 30}, {22, 26, 32, 255}}, FillRect{{0, 30, 120, 30}, {255, 159, 8, 96}},
          FillRect{{0, 60, 70, 30}, {240, 240, 250, 255}}};
}

// Under a polygon clip the rasteriser can't follow, every fill goes through cairo: the polygon is the
// whole canvas, so it hides nothing.
Picture through_cairo(std::vector<DisplayItem> items) {
  std::vector<DisplayItem> all{PushClipPolygon{{0, 0, 120, 0, 120, 90, 0, 90}, false, {}}};
  all.insert(all.end(), items.begin(), items.end());
  all.push_back(PopClip{});
  auto picture = raster(DisplayList{std::move(all)}, kWidth, kHeight);
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : Picture{};
}

Picture straight(std::vector<DisplayItem> items) {
  auto picture = raster(DisplayList{std::move(items)}, kWidth, kHeight);
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : Picture{};
}

// The first pixel that differs, as "x,y"; empty when none does.
std::string first_difference(const Picture& a, const Picture& b) {
  for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
    if (a.rgba[i] != b.rgba[i]) {
      const std::size_t at = i / 4;
      auto show = [&](const Picture& p) {
        std::string out;
        for (int k = 0; k < 4; ++k) out += " " + std::to_string(p.rgba[at * 4 + k]);
        return out;
      };
      return std::to_string(at % kWidth) + "," + std::to_string(at / kWidth) + show(a) + " /" + show(b);
    }
  }
  return a.rgba.size() == b.rgba.size() ? "" : "sizes";
}

CornerRadii each_corner(float x, float y) { return {{x, y}, {x, y}, {x, y}, {x, y}}; }

TEST(StraightFillTest, GivesCairosBytes) {
  const Color colours[] = {{22, 26, 32, 255},  {255, 159, 8, 41}, {255, 255, 253, 18}, {10, 132, 253, 255},
                           {48, 209, 90, 252}, {0, 0, 0, 1},      {255, 255, 255, 128}};
  struct Shape {
    const char* name;
    RoundedRect shape;
  };
  const std::vector<Shape> shapes = {
      {"square corners", {{10, 8, 31, 28}, {}}},
      {"one pixel", {{60, 40, 1, 1}, {}}},
      {"grid cell", {{10, 8, 31, 28}, each_corner(3, 3)}},
      {"dot", {{50, 30, 4, 4}, each_corner(2, 2)}},
      {"pill", {{6, 50, 90, 24}, each_corner(12, 12)}},
      {"card", {{4, 4, 112, 80}, each_corner(24, 24)}},
      {"circle", {{30, 20, 41, 41}, each_corner(20.5f, 20.5f)}},
      {"radii of fractions", {{20, 25, 50, 33}, each_corner(7.3f, 4.6f)}},
      {"elliptical corners", {{15, 12, 80, 60}, each_corner(30, 9)}},
      {"each corner its own", {{8, 20, 70, 50}, {{12, 4}, {0, 0}, {25, 25}, {2.5f, 6}}}},
      {"corners that meet", {{40, 30, 20, 20}, each_corner(10, 10)}},
      {"radii scaled down to fit", {{12, 44, 60, 16}, each_corner(40, 40)}},
      {"across the canvas's edge", {{100, 70, 40, 40}, each_corner(6, 6)}},
      {"half a pixel off", {{10.5f, 8, 31, 28}, each_corner(3, 3)}},
      {"a fraction high", {{10, 8.25f, 31, 27.5f}, {}}},
  };
  for (const Shape& s : shapes) {
    for (const Color& c : colours) {
      SCOPED_TRACE(std::string(s.name) + ", alpha " + std::to_string(c.a));
      std::vector<DisplayItem> items = underneath();
      // A rounded box is written straight in once the paint has met it before: here the second time,
      // over the first.
      RoundedRect again = s.shape;
      again.rect.x += 2, again.rect.y += 1;
      items.push_back(FillRoundedRect{s.shape, c});
      items.push_back(FillRoundedRect{again, c});
      EXPECT_EQ(first_difference(straight(items), through_cairo(items)), "");
    }
  }
}

TEST(StraightFillTest, GivesCairosBytesInsideClipsGroupsAndMoves) {
  const Color cell{23, 26, 33, 255}, dot{255, 159, 8, 255}, tint{10, 132, 253, 40};
  const RoundedRect card{{10, 10, 60, 50}, each_corner(8, 8)};
  struct Case {
    const char* name;
    std::vector<DisplayItem> items;
  };
  const std::vector<Case> cases = {
      // Rounded boxes are written straight in from the second time a paint meets them: each is drawn
      // twice or more.
      {"dots by the side of a rounded clip, a box in its middle",
       {PushClip{card}, FillRoundedRect{card, cell},
        FillRoundedRect{{{10, 30, 4, 4}, each_corner(2, 2)}, dot},
        FillRoundedRect{{{12, 40, 4, 4}, each_corner(2, 2)}, dot},
        FillRoundedRect{{{30, 11, 4, 4}, each_corner(2, 2)}, dot}, FillRect{{20, 20, 30, 12}, tint},
        FillRoundedRect{{{20, 20, 30, 25}, each_corner(9, 9)}, tint},
        FillRoundedRect{{{21, 21, 30, 25}, each_corner(9, 9)}, tint}, PopClip{}}},
      {"a box that reaches into a clip's corner",
       {PushClip{card}, FillRoundedRect{{{10, 10, 20, 20}, each_corner(2, 2)}, dot},
        FillRoundedRect{{{11, 11, 20, 20}, each_corner(2, 2)}, tint}, PopClip{}}},
      {"a box cut by a plain clip",
       {PushClip{{{15.5f, 12, 40, 30}, {}}}, FillRoundedRect{{{10, 10, 50, 40}, each_corner(6, 6)}, tint},
        PopClip{}}},
      {"clips inside clips",
       {PushClip{{{0, 0, 100, 80}, {}}}, PushClip{card}, FillRect{{12, 14, 50, 40}, cell}, PopClip{},
        FillRoundedRect{{{60, 50, 30, 20}, each_corner(5, 5)}, dot}, PopClip{}}},
      {"in an opacity group",
       {PushOpacity{0.6f}, FillRoundedRect{card, cell},
        FillRoundedRect{{{20, 20, 10, 10}, each_corner(5, 5)}, dot},
        FillRoundedRect{{{40, 30, 10, 10}, each_corner(5, 5)}, dot}, PopOpacity{}}},
      {"moved by whole pixels",
       {FillRoundedRect{card, tint}, PushTransform{{1, 0, 0, 1, 7, -3}}, FillRoundedRect{card, tint},
        PopTransform{}}},
      {"moved by a fraction",
       {PushTransform{{1, 0, 0, 1, 0.5f, 0}}, FillRoundedRect{card, cell}, PopTransform{}}},
      {"scaled", {PushTransform{{1.5f, 0, 0, 1.5f, 0, 0}}, FillRoundedRect{card, tint}, PopTransform{}}},
      {"after a clip that hides all",
       {PushClip{{{5, 5, 0, 0}, {}}}, FillRect{{0, 0, 50, 50}, dot}, PopClip{},
        FillRect{{60, 0, 20, 20}, dot}}},
      // Each clip lets through no more than those it was set inside do.
      {"a wide clip inside a narrow one",
       {PushClip{{{0, 0, 40, 90}, {}}}, PushClip{{{10, 10, 100, 60}, {}}}, FillRect{{12, 14, 60, 30}, cell},
        PopClip{}, PopClip{}}},
      {"a group inside a narrow clip",
       {PushClip{{{0, 0, 40, 90}, {}}}, PushOpacity{0.7f}, FillRect{{12, 14, 60, 30}, cell}, PopOpacity{},
        FillRect{{5, 50, 60, 10}, dot}, PopClip{}}},
      {"a rounded clip inside a group, then a box past it",
       {PushOpacity{0.7f}, PushClip{card}, FillRect{{12, 14, 40, 30}, cell}, PopClip{}, PopOpacity{},
        FillRect{{0, 0, 110, 80}, tint}}},
      {"after a map that hides all",
       {PushTransform{{0, 0, 0, 0, 0, 0}}, FillRect{{0, 0, 50, 50}, dot}, PopTransform{},
        FillRect{{10, 10, 50, 50}, dot}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DisplayItem> items = underneath();
    items.insert(items.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(first_difference(straight(items), through_cairo(items)), "");
  }
}

}  // namespace
}  // namespace htmldraw::paint
