// Line boxes through the whole pipeline with a real font: for a strip of line-height values at several font
// sizes, the line box's height and where the text's content area starts in it, to the 1/64 px, against the
// reference browser's own numbers for the same markup and font (Inter Regular).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "htmldraw/page/page.h"
#include "htmldraw/text/tests/font_files.h"

namespace htmldraw {
namespace {

struct Box {
  long y = 0, height = 0;  // 1/64 px
};

class LineHeight : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string inter = std::string(text::testing::inter_dir) + "Inter-Regular.otf";
    if (!std::filesystem::exists(inter)) GTEST_SKIP() << "no Inter font at " << inter;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(inter)).has_value());
  }

  std::map<std::string, Box> boxes_of(const std::string& body) {
    std::map<std::string, Box> out;
    auto page = prepare_page("<!DOCTYPE html><html><body style=\"margin:0;font-family:Inter\">" + body +
                             "</body></html>");
    EXPECT_TRUE(page.has_value());
    if (!page) return out;
    auto measured = measure(*page, {fonts_, Viewport{}, nullptr});
    EXPECT_TRUE(measured.has_value());
    if (!measured) return out;
    for (const auto& box : measured->boxes) {
      if (!box.id.empty()) out[box.id] = {std::lround(box.transform.f * 64), std::lround(box.height * 64)};
    }
    return out;
  }

  text::FontCollection fonts_;
};

TEST_F(LineHeight, LineBoxesAndTextTopsMatchTheBrowserAcrossAStripOfValues) {
  struct Case {
    int font_size;
    const char* line_height;
    long line, text_top, text_height;  // 1/64 px; the text's top is from the line box's
  };
  const Case cases[] = {
      {13, "1", 832, -128, 1024},     {13, "1.1", 915, -64, 1024},    {13, "1.15", 956, -64, 1024},
      {13, "1.2", 998, -64, 1024},    {13, "1.25", 1040, 0, 1024},    {13, "1.3", 1081, 0, 1024},
      {13, "1.4", 1164, 64, 1024},    {13, "1.5", 1248, 64, 1024},    {13, "1.6", 1331, 128, 1024},
      {13, "2", 1664, 320, 1024},     {13, "17px", 1088, 0, 1024},    {13, "19.5px", 1248, 64, 1024},
      {13, "150%", 1248, 64, 1024},   {15, "1", 960, -128, 1216},     {15, "1.1", 1056, -128, 1216},
      {15, "1.15", 1104, -64, 1216},  {15, "1.3", 1248, 0, 1216},     {15, "1.5", 1440, 64, 1216},
      {15, "19.5px", 1248, 0, 1216},  {16, "1", 1024, -128, 1280},    {16, "1.1", 1126, -128, 1280},
      {16, "1.15", 1177, -64, 1280},  {16, "1.2", 1228, -64, 1280},   {16, "1.25", 1280, 0, 1280},
      {16, "1.3", 1331, 0, 1280},     {16, "1.4", 1433, 64, 1280},    {16, "1.5", 1536, 128, 1280},
      {16, "1.6", 1638, 128, 1280},   {16, "2", 2048, 384, 1280},     {16, "17px", 1088, -128, 1280},
      {16, "21px", 1344, 0, 1280},    {22, "1", 1408, -128, 1664},    {22, "1.1", 1548, -64, 1664},
      {22, "1.15", 1619, -64, 1664},  {22, "1.2", 1689, 0, 1664},     {22, "1.3", 1830, 64, 1664},
      {22, "1.4", 1971, 128, 1664},   {22, "1.5", 2112, 192, 1664},   {22, "1.6", 2252, 256, 1664},
      {22, "17px", 1088, -320, 1664}, {22, "21px", 1344, -192, 1664}, {22, "150%", 2112, 192, 1664},
  };
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    body += "<div id=d" + std::to_string(i) + " style=\"font-size:" + std::to_string(cases[i].font_size) +
            "px;line-height:" + cases[i].line_height + "\"><span id=s" + std::to_string(i) +
            ">Hxg</span></div>";
  }
  auto boxes = boxes_of(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Box line = boxes["d" + std::to_string(i)];
    const Box text = boxes["s" + std::to_string(i)];
    const std::string name = std::to_string(c.font_size) + "px / " + c.line_height;
    EXPECT_EQ(line.height, c.line) << name;
    EXPECT_EQ(text.y - line.y, c.text_top) << name;
    EXPECT_EQ(text.height, c.text_height) << name;
  }
}

TEST_F(LineHeight, BaselinesSitAtTheRoundedAscent) {
  // An empty inline-block's bottom is on the baseline: its distance from the text's top is the font's
  // ascent, rounded to whole pixels as the browser rounds it (15.5 px up, 16.47 px down).
  struct Case {
    int font_size;
    long ascent;  // 1/64 px
  };
  const Case cases[] = {{11, 704}, {13, 832}, {16, 1024}, {17, 1024}, {22, 1344}, {40, 2496}};
  std::string body;
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.font_size);
    body += "<div style=\"line-height:100px;font-size:" + n + "px\"><span id=s" + n +
            ">Hxg</span><span id=b" + n + " style=\"display:inline-block;width:1px;height:0\"></span></div>";
  }
  auto boxes = boxes_of(body);
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.font_size);
    EXPECT_EQ(boxes["b" + n].y - boxes["s" + n].y, c.ascent) << n << "px";
  }
}

TEST_F(LineHeight, AtomicInlinesWithoutALineOrClippedSitOnTheirBottomMarginEdge) {
  // Line box heights the reference browser gave at 20 px, where the boxes' bottom margins hang below
  // the baseline's descent or the box's border edge would.
  struct Case {
    const char* markup;
    long line;  // 1/64 px
  };
  const Case cases[] = {
      {"<i style=\"display:inline-block;width:10px;height:10px;margin:0 6px 6px 0\"></i>Empty", 24 * 64},
      {"A <i style=\"display:inline-block;overflow:hidden;width:60px;margin-bottom:8px\">clipped</i> b",
       37 * 64},
      {"A <i style=\"display:inline-block;width:80px;height:12px;margin:10px 8px\"></i>"
       "<i style=\"display:inline-block;width:80px;height:12px;margin:10px 8px 0\"></i> b",
       37 * 64},
      {"<i style=\"display:inline-block;padding:2px 6px;margin:0 4px 14px\">low</i> text", 42 * 64},
      {"A <i style=\"display:inline-block;padding:2px 6px;margin:6px 4px\">chip</i> b", 40 * 64},
  };
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    body += "<div id=d" + std::to_string(i) + " style=\"font-size:20px\">" + cases[i].markup + "</div>";
  }
  auto boxes = boxes_of(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(boxes["d" + std::to_string(i)].height, cases[i].line) << cases[i].markup;
  }
}

TEST_F(LineHeight, AnInlineBlockSitsOnItsLastLinesBaselineAFlexContainerOnItsFirst) {
  auto boxes = boxes_of(
      "<div style=\"font-size:20px\"><span id=a>A</span><span id=b style=\"display:inline-block;width:50px\">"
      "two lines</span></div>"
      "<div style=\"font-size:20px\"><span id=c>A</span><span id=d style=\"display:inline-block\">"
      "<div>one</div><div>two</div><div></div></span></div>"
      "<div style=\"font-size:20px\"><span id=e>A</span><span id=f style=\"display:inline-flex;"
      "flex-direction:column\"><span>one</span><span>two</span></span></div>");
  EXPECT_EQ(boxes["a"].y - boxes["b"].y, 24 * 64);  // the second of two 24 px lines
  EXPECT_EQ(boxes["c"].y - boxes["d"].y, 24 * 64);  // the empty block after holds no line
  EXPECT_EQ(boxes["e"].y - boxes["f"].y, 0);
}

}  // namespace
}  // namespace htmldraw
