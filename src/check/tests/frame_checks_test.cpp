// Region comparison and the blank-character classes the frame checks stand on.
#include "check/frame_checks.h"

#include <gtest/gtest.h>

namespace kirova::check {
namespace {

Frame frame(std::uint32_t width, std::uint32_t height) {
  return Frame{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
}

TEST(RegionDiffers, RoundsOutwardAndClampsToTheFrame) {
  Frame a = frame(10, 10), b = frame(10, 10);
  b.rgba[(5 * 10 + 5) * 4] = 255;  // pixel (5, 5)
  EXPECT_TRUE(region_differs(a, b, {5.5f, 5.5f, 5.6f, 5.6f}));
  EXPECT_TRUE(region_differs(a, b, {-100, -100, 100, 100}));
  EXPECT_FALSE(region_differs(a, b, {0, 0, 5, 10}));
  EXPECT_FALSE(region_differs(a, b, {6, 0, 10, 10}));
  EXPECT_FALSE(region_differs(a, b, {5, 5, 5, 5}));  // empty
  EXPECT_FALSE(region_differs(a, b, {20, 20, 30, 30}));
}

TEST(IsBlankChar, CoversSpacesControlsAndInvisibleMarks) {
  for (char32_t c : {U'\t', U' ', U'\u0085', U'\u00a0', U'\u00ad', U'\u200b', U'\u200f', U'\u202a', U'\u2060',
                     U'\ufeff', U'\ufe0f', U'\u3000', U'\u0001', U'\u007f', U'\u009f'}) {
    EXPECT_TRUE(is_blank_char(c)) << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {U'a', U'\u2713', U'\u2026', U'\u00a1', U'\u2065', U'\ufe10'}) {
    EXPECT_FALSE(is_blank_char(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(TextBoxes, RunsMakeTheirContainersBoxes) {
  htmldraw::Measurement measured;
  htmldraw::ElementBox outer;
  outer.width = 200;
  outer.height = 40;
  outer.transform.e = 100;
  outer.transform.f = 50;
  htmldraw::ElementBox inner = outer;
  htmldraw::TextRun run{"  Hello   world ", 100, 50, 160, 40};
  run.container = 0;
  run.container_x = 0;
  run.container_y = 0;
  inner.text_runs = {run, htmldraw::TextRun{"   ", 0, 0, 10, 40}};
  measured.boxes = {outer, inner};
  const auto boxes = text_boxes(measured);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Hello world");
  EXPECT_FLOAT_EQ(boxes[0].text_local.x0, 20);  // two of sixteen characters lead
  EXPECT_FLOAT_EQ(boxes[0].text_local.x1, 150);
  EXPECT_FLOAT_EQ(boxes[0].text_rect.x0, 120);
  EXPECT_FLOAT_EQ(boxes[0].box_rect.x1, 300);
  EXPECT_FLOAT_EQ(boxes[0].overflow_end.x, -50);
  EXPECT_FLOAT_EQ(boxes[0].line_height, 40);
}

}  // namespace
}  // namespace kirova::check
