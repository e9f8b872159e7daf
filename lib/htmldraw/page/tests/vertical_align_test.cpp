// vertical-align through the whole pipeline with a real font (Inter Regular), on the page the Chromium
// comparison draws: where each keyword, length and percentage puts inline boxes and atomic inlines, and how
// tall their lines grow, against the reference browser's boxes (within a tenth of a pixel, as it reports
// them).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "htmldraw/page/page.h"
#include "htmldraw/text/tests/font_files.h"

namespace htmldraw {
namespace {

struct Expected {
  const char* id;
  double y, height;
};

// Each element's box with an id, as top-left and size, laid out in Inter Regular; none without the font.
std::optional<std::map<std::string, std::array<double, 4>>> aligned_boxes_of(const std::string& html) {
  const std::string inter = std::string(text::testing::inter_dir) + "Inter-Regular.otf";
  if (!std::filesystem::exists(inter)) return std::nullopt;
  text::FontCollection fonts;
  EXPECT_TRUE(fonts.add(text::testing::read_bytes(inter)).has_value());
  auto page = prepare_page(html);
  EXPECT_TRUE(page.has_value());
  auto measured = measure(*page, {fonts, Viewport{}, nullptr});
  EXPECT_TRUE(measured.has_value());
  std::map<std::string, std::array<double, 4>> boxes;
  if (!measured) return boxes;
  for (const auto& box : measured->boxes) {
    if (!box.id.empty()) boxes[box.id] = {box.transform.e, box.transform.f, box.width, box.height};
  }
  return boxes;
}

TEST(VerticalAlign, BoxesAndLinesSitWhereTheBrowserPutsThem) {
  std::ifstream in(std::filesystem::path(KIROVA_SOURCE_DIR) / "tools" / "compare-chromium" / "pages" /
                   "vertical-align.html");
  ASSERT_TRUE(in) << "no vertical-align.html page";
  auto found = aligned_boxes_of(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!found) GTEST_SKIP() << "no Inter font";
  std::map<std::string, std::pair<double, double>> boxes;
  for (const auto& [id, box] : *found) boxes[id] = {box[1], box[3]};
  const Expected expected[] = {
      // sup and sub as the UA styles them, nested: each shifts from its parent's baseline, and the line
      // grows to hold the highest and the lowest.
      {"p-sup", 16.0, 59.5},
      {"sup", 26.7, 24},
      {"sup2", 26.7, 24},
      {"sup3", 22.0, 20},
      {"sub", 41.5, 24},
      {"sub2", 41.5, 24},
      {"sub3", 49.5, 20},
      // Every keyword on a smaller inline box; top and bottom against the line's aligned subtree.
      {"p-kw", 89.5, 33.8},
      {"k-sub", 105.2, 17},
      {"k-super", 90.5, 17},
      {"k-tt", 90.5, 17},
      {"k-tb", 101.5, 17},
      {"k-mid", 97.9, 17},
      {"k-top", 89.5, 17},
      {"k-bot", 105.2, 17},
      // The same on atomic inlines, whose margin box is what aligns.
      {"p-atomic", 137.2, 68},
      {"a-mid", 181.7, 18},
      {"a-tt", 174.2, 18},
      {"a-tb", 185.2, 18},
      {"a-top", 137.2, 18},
      {"a-tall", 137.2, 60},
      {"a-sup", 170.2, 18},
      {"a-sub", 185.0, 18},
      // Lengths raise (negative ones lower); percentages are of the box's own line-height.
      {"p-len", 219.2, 46},
      {"l-px", 219.2, 17},
      {"l-neg", 237.2, 17},
      {"l-em", 222.2, 17},
      {"l-pct", 220.2, 17},
      {"l-npct", 247.2, 17},
      {"l-chip", 237.2, 18},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    ASSERT_TRUE(boxes.count(e.id));
    EXPECT_NEAR(boxes[e.id].first, e.y, 0.1);
    EXPECT_NEAR(boxes[e.id].second, e.height, 0.1);
  }
}

// Lines beside a float are fitted to it by the height they will have: a line that a raised box makes
// taller than the float pushes the next line below the float, to the block's left edge.
TEST(VerticalAlign, ALineGrownByAlignmentIsAsTallBesideAFloat) {
  auto boxes = aligned_boxes_of(
      "<div style=\"width: 400px; font: 16px/20px Inter\"><div id=\"float\" style=\"float: left; "
      "width: 100px; height: 30px\"></div><span id=\"raised\" style=\"vertical-align: 16px\">Raised"
      "</span> one<br><span id=\"next\">Two</span></div>");
  if (!boxes) GTEST_SKIP() << "no Inter font";
  ASSERT_TRUE(boxes->count("raised") && boxes->count("next") && boxes->count("float"));
  const double left = (*boxes)["float"][0];
  EXPECT_NEAR((*boxes)["raised"][0], left + 100, 0.1);  // beside the float
  EXPECT_NEAR((*boxes)["next"][0], left, 0.1);          // below it: the first line is 36 px tall
  EXPECT_GT((*boxes)["next"][1], (*boxes)["float"][1] + 30);
}

}  // namespace
}  // namespace htmldraw
