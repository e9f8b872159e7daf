// Float placement, the room floats leave and clearance edges, checked on small sets of floats in a 100 px
// wide containing block.
#include "htmldraw/layout/float_area.h"

#include <gtest/gtest.h>

#include <vector>

namespace htmldraw::layout {
namespace {

struct FloatSpec {
  FloatSide side;
  CSSPixels width, height;
  CSSPixels top = 0;  // the lowest top the flow allows
};

struct PlacementCase {
  const char* name;
  std::vector<FloatSpec> floats;
  std::vector<Point> expected;  // each float's margin box top-left
};

class FloatPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FloatPlacement, FollowsThePlacementRules) {
  const auto& c = GetParam();
  FloatArea area;
  ASSERT_EQ(c.floats.size(), c.expected.size());
  for (std::size_t i = 0; i < c.floats.size(); ++i) {
    const auto& f = c.floats[i];
    Point at = area.place(f.side, {f.width, f.height}, f.top, 0, 100);
    EXPECT_EQ(at.x, c.expected[i].x) << "float " << i;
    EXPECT_EQ(at.y, c.expected[i].y) << "float " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FloatPlacement,
    ::testing::Values(
        PlacementCase{
            "left_floats_line_up", {{FloatSide::Left, 30, 10}, {FloatSide::Left, 30, 20}}, {{0, 0}, {30, 0}}},
        PlacementCase{"right_floats_line_up_from_the_right",
                      {{FloatSide::Right, 30, 10}, {FloatSide::Right, 30, 10}},
                      {{70, 0}, {40, 0}}},
        // Rule 7: no room beside the earlier one, so below it.
        PlacementCase{
            "too_wide_goes_below", {{FloatSide::Left, 60, 10}, {FloatSide::Left, 60, 20}}, {{0, 0}, {0, 10}}},
        // Rule 2: never left of an earlier left float it is beside, so below the taller one even where
        // the shorter one has ended.
        PlacementCase{"stays_right_of_earlier_floats",
                      {{FloatSide::Left, 40, 10}, {FloatSide::Left, 40, 30}, {FloatSide::Left, 40, 5}},
                      {{0, 0}, {40, 0}, {0, 30}}},
        // Rule 8: as high as it fits, beside the shorter float once that one is beside nothing in its way.
        PlacementCase{"as_high_as_it_fits",
                      {{FloatSide::Left, 40, 30}, {FloatSide::Right, 40, 10}, {FloatSide::Right, 50, 5}},
                      {{0, 0}, {60, 0}, {50, 10}}},
        // Rule 3: a left float keeps left of a right float beside it.
        PlacementCase{"left_and_right_share_a_row",
                      {{FloatSide::Right, 50, 10}, {FloatSide::Left, 50, 10}, {FloatSide::Left, 10, 10}},
                      {{50, 0}, {0, 0}, {0, 10}}},
        // Rule 5: never higher than an earlier float, even with room above.
        PlacementCase{"not_above_an_earlier_float",
                      {{FloatSide::Left, 10, 10, 20}, {FloatSide::Right, 10, 10, 0}},
                      {{0, 20}, {90, 20}}},
        // Wider than the containing block: placed where nothing is beside it, overflowing.
        PlacementCase{"wider_than_the_block",
                      {{FloatSide::Left, 10, 10}, {FloatSide::Left, 150, 10}},
                      {{0, 0}, {0, 10}}},
        PlacementCase{"empty_float_takes_no_room",
                      {{FloatSide::Left, 0, 0}, {FloatSide::Left, 100, 10}},
                      {{0, 0}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloatArea, BandIsTheRoomBetweenTheFloatsBesideIt) {
  FloatArea area;
  area.place(FloatSide::Left, {30, 20}, 0, 0, 100);
  area.place(FloatSide::Right, {20, 40}, 0, 0, 100);
  struct Case {
    CSSPixels y, height, left, right;
  };
  const Case cases[] = {
      {0, 10, 30, 80},   // both beside
      {19, 0, 30, 80},   // a line inside the left float
      {20, 0, 0, 80},    // the left float ends where the line starts
      {15, 10, 30, 80},  // a stretch that reaches into the left float
      {40, 10, 0, 100},  // below both
  };
  for (const auto& c : cases) {
    auto band = area.band(c.y, c.height, 0, 100);
    EXPECT_EQ(band.left, c.left) << "at " << c.y;
    EXPECT_EQ(band.right, c.right) << "at " << c.y;
    EXPECT_EQ(area.intrudes(c.y, c.height, 0, 100), c.left != 0 || c.right != 100) << "at " << c.y;
  }
  EXPECT_EQ(area.next_bottom_below(0, 10), 20);
  EXPECT_EQ(area.next_bottom_below(25, 10), 40);
  EXPECT_FALSE(area.next_bottom_below(40, 10));
}

TEST(FloatArea, ClearanceEdgeIsTheLowestFloatOfTheClearedSides) {
  FloatArea area;
  EXPECT_FALSE(area.clearance_edge(Clear::Both));
  area.place(FloatSide::Left, {10, 30}, 0, 0, 100);
  area.place(FloatSide::Right, {10, 50}, 0, 0, 100);
  EXPECT_EQ(area.clearance_edge(Clear::Left), 30);
  EXPECT_EQ(area.clearance_edge(Clear::Right), 50);
  EXPECT_EQ(area.clearance_edge(Clear::Both), 50);
  EXPECT_FALSE(area.clearance_edge(Clear::None));
  EXPECT_EQ(area.lowest_bottom(), 50);
}

TEST(FloatArea, TruncateForgetsLaterFloats) {
  FloatArea area;
  area.place(FloatSide::Left, {50, 10}, 0, 0, 100);
  area.place(FloatSide::Left, {50, 30}, 0, 0, 100);
  area.truncate(1);
  EXPECT_EQ(area.size(), 1u);
  EXPECT_EQ(area.lowest_bottom(), 10);
  // The room the forgotten float took is free again.
  EXPECT_EQ(area.band(0, 10, 0, 100).right, 100);
  EXPECT_EQ(area.band(0, 10, 0, 100).left, 50);
}

// The floats looked at for a stretch are found by searching: a tall float placed first still narrows lines
// far below it, past many short ones that ended above; clearance of one side ignores the other's.
TEST(FloatArea, ATallEarlyFloatStaysBesideLaterLines) {
  FloatArea area;
  area.place(FloatSide::Left, {20, 1000}, 0, 0, 100);
  for (int i = 0; i < 200; ++i) area.place(FloatSide::Right, {10, 2}, 0, 0, 100);
  EXPECT_EQ(area.band(900, 10, 0, 100).left, 20);
  EXPECT_EQ(area.band(900, 10, 0, 100).right, 100);
  EXPECT_EQ(area.band(1000, 10, 0, 100).left, 0);
  EXPECT_EQ(area.next_bottom_below(900, 10), 1000);
  EXPECT_EQ(area.clearance_edge(Clear::Left), 1000);
  EXPECT_LT(*area.clearance_edge(Clear::Right), 1000);
  FloatArea rights;
  rights.place(FloatSide::Right, {10, 40}, 5, 0, 100);
  EXPECT_FALSE(rights.clearance_edge(Clear::Left));
  EXPECT_EQ(rights.clearance_edge(Clear::Right), 45);
}

}  // namespace
}  // namespace htmldraw::layout
