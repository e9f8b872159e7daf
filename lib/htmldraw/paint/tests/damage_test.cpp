// Comparing display lists: what a change damages, in device pixels, with groups, transforms and the
// clip-dependent records that a damaged rectangle must hold whole.
#include "htmldraw/paint/damage.h"

#include <gtest/gtest.h>

#include <limits>

#include "pixels.h"

namespace htmldraw::paint {
namespace {

// Runs find_damage on pairs of short display lists for a 200 × 100 canvas and probes single pixels
// of the answer. The result has three forms the tests tell apart: rects to redraw, an empty list
// when nothing differs, and no value when the whole canvas must be drawn. That is why each test
// asserts that there is a value before it looks into the rects.
constexpr std::uint32_t WIDTH = 200;
constexpr std::uint32_t HEIGHT = 100;

using testing::blue;
using testing::red;

// The right and bottom edges are exclusive: a rect from 10 to 30 holds pixel 29 but not 30.
bool covered(const std::vector<PixelRect>& rects, int x, int y) {
  for (const PixelRect& r : rects) {
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
  }
  return false;
}

struct Point {
  int x, y;
};

TEST(DamageTest, CoversWhatChangedAndNothingFar) {
  // The blue backdrop spans the canvas and stays the same in all the cases, so the untouched
  // points also show that an unchanged record underneath adds no damage.
  const std::vector<DisplayItem> base = {FillRect{{0, 0, 200, 100}, blue}, FillRect{{10, 10, 20, 20}, red},
                                         PushOpacity{0.5f}, FillRect{{120, 60, 20, 20}, red}, PopOpacity{}};
  auto with = [&](std::size_t at, DisplayItem item) {
    std::vector<DisplayItem> items = base;
    items[at] = std::move(item);
    return items;
  };
  auto without = [&](std::size_t at) {
    std::vector<DisplayItem> items = base;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    return items;
  };
  // Inserting at 2 puts the new record before the group and shifts the group's records by one, so
  // lists compared index by index would wrongly report the group at (130, 70).
  auto inserted = [&](std::size_t at, DisplayItem item) {
    std::vector<DisplayItem> items = base;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return items;
  };
  struct Case {
    const char* name;
    std::vector<DisplayItem> now;
    std::vector<Point> damaged, untouched;
  };
  // A move must damage both the old place (10 to 30) and the new one (60 to 80), but not the gap
  // at x = 45. For the group's opacity only the push record differs, yet the damage has to fall
  // where the group's content is drawn.
  const Case cases[] = {
      {"nothing changed", base, {}, {{15, 15}, {130, 70}, {100, 50}}},
      {"a colour", with(1, FillRect{{10, 10, 20, 20}, blue}), {{10, 10}, {29, 29}}, {{130, 70}, {100, 50}}},
      {"a move", with(1, FillRect{{60, 10, 20, 20}, red}), {{15, 15}, {65, 15}}, {{130, 70}, {45, 15}}},
      {"a record dropped", without(1), {{15, 15}}, {{130, 70}}},
      {"a record added", inserted(2, FillRect{{150, 10, 10, 10}, red}), {{155, 15}}, {{15, 15}, {130, 70}}},
      {"a group's opacity", with(2, PushOpacity{0.7f}), {{130, 70}}, {{15, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto damage = find_damage(DisplayList{base}, DisplayList{c.now}, WIDTH, HEIGHT);
    ASSERT_TRUE(damage);
    for (const Point& p : c.damaged) EXPECT_TRUE(covered(*damage, p.x, p.y)) << p.x << "," << p.y;
    for (const Point& p : c.untouched) EXPECT_FALSE(covered(*damage, p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST(DamageTest, FollowsTransformsAndHoldsBlursWhole) {
  // The move by (100, 50) takes the rect to 100–110 by 50–60, so (105, 55) is hit, while (5, 5) is
  // where it would lie if the transform were ignored.
  const std::vector<DisplayItem> moved = {PushTransform{{1, 0, 0, 1, 100, 50}}, FillRect{{0, 0, 10, 10}, red},
                                          PopTransform{}};
  std::vector<DisplayItem> recoloured = moved;
  recoloured[1] = FillRect{{0, 0, 10, 10}, blue};
  auto damage = find_damage(DisplayList{moved}, DisplayList{recoloured}, WIDTH, HEIGHT);
  ASSERT_TRUE(damage);
  EXPECT_TRUE(covered(*damage, 105, 55));
  EXPECT_FALSE(covered(*damage, 5, 5));

  // Inside a flattened 3D transform (here halving all: the rect lands at 50, 25) a mark can land
  // anywhere: a change there redraws the whole canvas.
  PushTransform flat{{1, 0, 0, 1, 100, 50}};
  flat.flattened = true, flat.i = 2;
  const std::vector<DisplayItem> projected = {flat, FillRect{{0, 0, 10, 10}, red}, PopTransform{}};
  std::vector<DisplayItem> projected_recoloured = projected;
  projected_recoloured[1] = FillRect{{0, 0, 10, 10}, blue};
  EXPECT_FALSE(find_damage(DisplayList{projected}, DisplayList{projected_recoloured}, WIDTH, HEIGHT));

  // A change that reaches into a still shadow's blur takes in all of the shadow.
  const DrawBoxShadow shadow{{{20, 20, 30, 30}, {}}, {{20, 20, 30, 30}, {}}, 0, 0, 10, 0, red, false};
  // The recoloured rect starts at x = 60, 10 px right of the shadow's shape (20 to 50). The probe
  // at x = 12 lies left of that shape, far from the change, so it is covered only if the damage
  // grows to the shadow's far side.
  const std::vector<DisplayItem> before = {shadow, FillRect{{60, 30, 4, 4}, red}};
  const std::vector<DisplayItem> after = {shadow, FillRect{{60, 30, 4, 4}, blue}};
  damage = find_damage(DisplayList{before}, DisplayList{after}, WIDTH, HEIGHT);
  ASSERT_TRUE(damage);
  EXPECT_TRUE(covered(*damage, 12, 35)) << "the shadow's far side";
  EXPECT_FALSE(covered(*damage, 150, 80));
}

TEST(DamageTest, TooMuchOrUnboundedDrawsWhole) {
  const float infinity = std::numeric_limits<float>::infinity();
  const std::vector<DisplayItem> small = {FillRect{{10, 10, 10, 10}, red}};
  // 180 × 90 is 16,200 of the canvas's 20,000 pixels, 81 %, which the test expects to be too much
  // for a partial redraw.
  const std::vector<DisplayItem> large = {FillRect{{0, 0, 180, 90}, red}};
  const std::vector<DisplayItem> unbounded = {FillRect{{0, 10, infinity, 10}, blue}};
  EXPECT_FALSE(find_damage(DisplayList{small}, DisplayList{large}, WIDTH, HEIGHT));
  EXPECT_FALSE(find_damage(DisplayList{small}, DisplayList{unbounded}, WIDTH, HEIGHT));
  // A stray pop is ignored as the rasteriser ignores it: the lists still match.
  const std::vector<DisplayItem> stray = {PopClip{}, FillRect{{10, 10, 10, 10}, red}};
  // The second list is one record longer, yet the result must hold a value and be empty: nothing
  // to redraw, as opposed to no value, which would redraw everything.
  auto damage = find_damage(DisplayList{small}, DisplayList{stray}, WIDTH, HEIGHT);
  ASSERT_TRUE(damage);
  EXPECT_TRUE(damage->empty());
}

}  // namespace
}  // namespace htmldraw::paint
