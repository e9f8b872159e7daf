// Reading clip-path: the basic shapes' arguments and the SVG path commands, made points once.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "htmldraw/css/clip_path.h"
#include "htmldraw/css/properties.h"
#include "htmldraw/css/tests/test_support.h"

namespace htmldraw::css {
namespace {

// An empty optional means the text was refused as a clip-path value, which is what the loop of bad
// texts below checks for.
std::optional<ClipPath> read(std::string_view text) {
  return testing::typed_value<ClipPath>(PropertyId::clip_path, text);
}

TEST(ClipPath, ReadsTheBasicShapesAndRefusesWhatIsntOne) {
  auto inset = read("inset(1px 2px round 3px)");
  ASSERT_TRUE(inset);
  EXPECT_EQ(inset->kind, ClipPath::Kind::inset);
  // Two side lengths and one radius are written, yet eight lengths are stored: omitted sides and
  // corners are filled in while reading, so the list can be indexed without knowing how short the
  // source was.
  EXPECT_EQ(inset->lengths.size(), 8u);  // four sides, four corners
  auto circle = read("circle(farthest-side at left 10px top 20%) border-box");
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->radius_x.kind, ShapeRadius::Kind::farthest_side);
  auto polygon = read("polygon(evenodd, 0 0, 100% 0, 50% 100%)");
  ASSERT_TRUE(polygon);
  EXPECT_TRUE(polygon->even_odd);
  // Three vertices of two coordinates each; the fill rule goes to the flag and takes no place
  // among the lengths.
  EXPECT_EQ(polygon->lengths.size(), 6u);
  EXPECT_EQ(read("none")->kind, ClipPath::Kind::none);
  // A geometry box before or after the shape, or alone; SVG's box names as an HTML box has them.
  const std::tuple<std::string_view, ClipPath::Kind, ClipPath::Box> boxed[] = {
      {"circle(1px) padding-box", ClipPath::Kind::circle, ClipPath::Box::padding},
      {"content-box polygon(0 0, 1px 0, 0 1px)", ClipPath::Kind::polygon, ClipPath::Box::content},
      {"margin-box", ClipPath::Kind::box, ClipPath::Box::margin},
      {"fill-box", ClipPath::Kind::box, ClipPath::Box::content},
      {"view-box inset(1px)", ClipPath::Kind::inset, ClipPath::Box::border},
  };
  for (const auto& [text, kind, box] : boxed) {
    auto shape = read(text);
    ASSERT_TRUE(shape) << text;
    EXPECT_EQ(shape->kind, kind) << text;
    EXPECT_EQ(shape->box, box) << text;
  }
  // Each text breaks one rule: a circle has one radius, an ellipse two, polygon coordinates come
  // in pairs, only one geometry box may be named, and path data must begin with a move and give a
  // line both coordinates.
  for (std::string_view bad : {"inset()", "circle(1px 2px)", "ellipse(1px)", "polygon(0 0, 1px)",
                               "padding-box content-box", "circle(1px) padding-box border-box", "url(#clip)",
                               "path('L 0 0')", "path('M 0 0 L 1')", "path(winding, 'M0 0')"}) {
    EXPECT_FALSE(read(bad)) << bad;
  }
}

TEST(ClipPath, MakesPathCommandsPoints) {
  auto lines = read("path('m 5 5 l 10 0 v 10 h -10 z M 40 40 L 50 40 50 50')");
  ASSERT_TRUE(lines);
  // Relative commands add to the current point: from (5, 5), l 10 0 gives (15, 5), v 10 gives (15,
  // 15) and h -10 gives (5, 15). Closing adds no point, and the bare pair 50 50 repeats the L
  // before it.
  const std::vector<float> want = {5, 5, 15, 5, 15, 15, 5, 15, 40, 40, 50, 40, 50, 50};
  EXPECT_EQ(lines->points, want);
  // Counted in points, not floats: the second subpath begins at point 4, which is float 8. The
  // first subpath's start at 0 is not listed.
  EXPECT_EQ(lines->starts, std::vector<std::uint32_t>{4});

  // A half circle clockwise from (0, 0) to (20, 0) round (10, 0): it goes over the top.
  auto arc = read("path(evenodd, 'M 0 0 A 10 10 0 0 1 20 0 Z')");
  ASSERT_TRUE(arc);
  EXPECT_TRUE(arc->even_odd);
  const auto& p = arc->points;
  // Also keeps the indexing from the end below within the vector, since size() - 2 would wrap
  // round on an empty one.
  ASSERT_GE(p.size(), 6u);
  EXPECT_FLOAT_EQ(p[p.size() - 2], 20);
  EXPECT_NEAR(p[p.size() - 1], 0, 1e-4);
  float highest = 0;
  // Odd indexes are the y values, and y grows downwards, so the top of the arc is the smallest
  // one.
  for (std::size_t i = 1; i < p.size(); i += 2) highest = std::min(highest, p[i]);
  // The arc is stored as separate points, which may miss the peak at (10, -10) slightly, hence the
  // wide tolerance.
  EXPECT_NEAR(highest, -10, 0.05);

  // Curves end where they are sent, smooth ones mirroring the last control point.
  auto curves = read("path('M0 0 C 0 10 10 10 10 0 S 20 -10 20 0 Q 25 5 30 0 T 40 0')");
  ASSERT_TRUE(curves);
  EXPECT_FLOAT_EQ(curves->points[curves->points.size() - 2], 40);
  EXPECT_NEAR(curves->points.back(), 0, 1e-4);
}

TEST(ClipRect, ReadsRectWithCommasOrSpacesAndAutoSides) {
  auto read_clip = [](std::string_view text) {
    return testing::typed_value<ClipPath>(PropertyId::clip, text);
  };
  auto commas = read_clip("rect(1px, auto, 3em, -4px)");
  ASSERT_TRUE(commas);
  EXPECT_EQ(commas->kind, ClipPath::Kind::rect);
  // Bit 0 is the first side written and bit 3 the last, so an auto in second place sets 0b0010;
  // the next case has auto first and last, giving 0b1001.
  EXPECT_EQ(commas->autos, 0b0010);
  auto spaces = read_clip("rect(auto 2px 3px auto)");
  ASSERT_TRUE(spaces);
  EXPECT_EQ(spaces->autos, 0b1001);
  EXPECT_EQ(read_clip("auto")->kind, ClipPath::Kind::none);
  // Refused for a missing side, for mixing commas with spaces, for percentages, and for a shape
  // that belongs to clip-path but not to clip.
  for (std::string_view bad :
       {"rect(1px, 2px, 3px)", "rect(1px 2px, 3px 4px)", "rect(10%, 0, 0, 0)", "inset(1px)"})
    EXPECT_FALSE(read_clip(bad)) << bad;
}

}  // namespace
}  // namespace htmldraw::css
