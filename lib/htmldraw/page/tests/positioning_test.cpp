// Positioned boxes end to end: containing blocks, static positions, painting order by stacking context,
// clips that positioned boxes escape or not, and truncated or broken text, measured and drawn with Ahem
// (every glyph a 10 px square at font-size 10px).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ahem_page.h"

namespace htmldraw {
namespace {

using testing::Rgb;

constexpr Rgb kWhiteRgb{255, 255, 255};
constexpr Rgb kRedRgb{255, 0, 0};
constexpr Rgb kGreenRgb{0, 128, 0};
constexpr Rgb kBlueRgb{0, 0, 255};

class PositioningTest : public testing::AhemPageTest {
 protected:
  static std::string page(const std::string& body) {
    return "<body style=\"margin:0;background:white;font:10px/1 Ahem\">" + body + "</body>";
  }

  Measurement measured(const std::string& body, std::uint32_t width = 200, std::uint32_t height = 200) {
    return measured_html(page(body), width, height);
  }

  static const ElementBox& box(const Measurement& m, const std::string& id) {
    for (const auto& b : m.boxes) {
      if (b.id == id) return b;
    }
    static const ElementBox kMissing;
    ADD_FAILURE() << "no element #" << id;
    return kMissing;
  }

  paint::Picture drawn(const std::string& body) { return drawn_html(page(body), 200, 200); }
};

struct ExpectedBox {
  float x, y, width, height;
};

void expect_rect(const ElementBox& b, ExpectedBox r) {
  EXPECT_FLOAT_EQ(b.transform.e, r.x) << "#" << b.id;
  EXPECT_FLOAT_EQ(b.transform.f, r.y) << "#" << b.id;
  EXPECT_FLOAT_EQ(b.width, r.width) << "#" << b.id;
  EXPECT_FLOAT_EQ(b.height, r.height) << "#" << b.id;
}

TEST_F(PositioningTest, ContainingBlockIsTheNearestPositionedAncestorsPaddingBox) {
  auto m = measured(
      "<div style=\"position:relative;margin:10px;width:150px;height:100px;padding:5px;border:2px solid\">"
      "<div style=\"margin:20px;padding:7px\">"
      "<div id=\"a\" style=\"position:absolute;right:0;bottom:10%;width:30px;height:20px\"></div>"
      "<div id=\"b\" style=\"position:absolute;inset:0;margin:auto;width:40px;height:40%\"></div>"
      "</div></div>"
      "<div id=\"f\" style=\"position:fixed;left:50%;bottom:0;width:10px;height:10px\"></div>");
  // The padding box of the positioned grandparent runs from (12, 12), 160 x 110.
  expect_rect(box(m, "a"), {12 + 160 - 30, 12 + 110 - 11 - 20, 30, 20});
  expect_rect(box(m, "b"), {12 + 60, 12 + 33, 40, 44});  // auto margins centre it both ways
  expect_rect(box(m, "f"), {100, 190, 10, 10});          // the viewport
}

TEST_F(PositioningTest, TransformedBoxesHoldFixedDescendants) {
  auto m = measured(
      "<div style=\"position:relative;margin-top:50px;height:40px\">"
      "<div id=\"vp\" style=\"position:fixed;top:0;right:0;width:10px;height:10px\"></div></div>"
      "<div style=\"margin-left:20px;width:60px;height:30px;transform:translateX(0)\">"
      "<div id=\"held\" style=\"position:fixed;top:0;right:0;width:10px;height:10px\"></div></div>");
  expect_rect(box(m, "vp"), {190, 0, 10, 10});  // a positioned ancestor doesn't hold a fixed box
  expect_rect(box(m, "held"), {70, 90, 10, 10});
}

TEST_F(PositioningTest, AutoInsetsKeepTheStaticPositionAndShrinkToFit) {
  auto m = measured(
      "<div style=\"position:relative;width:150px;padding-left:8px\">"
      "<div style=\"height:15px\"></div>"
      "<div style=\"padding-left:5px\"><div id=\"a\" style=\"position:absolute\">ab cd</div></div>"
      "<div id=\"after\" style=\"height:10px\"></div></div>"
      "<div style=\"position:relative;display:flex;justify-content:center;align-items:flex-end;"
      "width:100px;height:50px\"><div id=\"c\" style=\"position:absolute;width:20px;height:10px\"></div>"
      "</div>");
  expect_rect(box(m, "a"), {13, 15, 50, 10});  // where it would have been; as wide as its text
  expect_rect(box(m, "after"), {8, 15, 150, 10});
  expect_rect(box(m, "c"), {40, 40 + 15 + 10, 20, 10});  // centred and at the end, as a sole flex item
}

TEST_F(PositioningTest, InLineStaticPositionsAndPositionedInlinesAsContainingBlocks) {
  auto m = measured(
      "<div style=\"width:100px\">ab <div id=\"block\" style=\"position:absolute\">X</div>cd</div>"
      "<div style=\"width:100px\">ab <span id=\"inline\" style=\"position:absolute\">X</span>cd</div>"
      "<div style=\"width:100px\"><div id=\"first\" style=\"position:absolute\">X</div>cd</div>"
      "<div style=\"width:100px\">ab <span style=\"position:relative;left:5px;padding-left:3px\">cd "
      "<span id=\"held\" style=\"position:absolute;left:0;top:0\">X</span></span></div>");
  expect_rect(box(m, "block"), {0, 10, 10, 10});    // a block-level box starts the next line
  expect_rect(box(m, "inline"), {30, 10, 10, 10});  // an inline-level one stays where it was on the line
  expect_rect(box(m, "first"), {0, 20, 10, 10});
  expect_rect(box(m, "held"), {35, 30, 10, 10});  // in the relative span's padding box
}

TEST_F(PositioningTest, LaterAndHigherZIndexBoxesCoverEarlierOnes) {
  auto p = drawn(
      "<div style=\"position:absolute;left:0;top:0;width:60px;height:60px;background:red;z-index:2\"></div>"
      "<div style=\"position:absolute;left:30px;top:30px;width:60px;height:60px;background:blue;z-index:1\">"
      "</div>"
      "<div style=\"position:absolute;left:100px;top:0;width:40px;height:40px;background:red\"></div>"
      "<div style=\"position:absolute;left:120px;top:20px;width:40px;height:40px;background:green\"></div>");
  EXPECT_EQ(pixel(p, 45, 45), kRedRgb);  // z-index 2 over 1, although it comes first
  EXPECT_EQ(pixel(p, 80, 80), kBlueRgb);
  EXPECT_EQ(pixel(p, 130, 30), kGreenRgb);  // same z: the later one
}

TEST_F(PositioningTest, NegativeZIndexPaintsUnderInFlowContentButOverItsContextsBackground) {
  auto p = drawn(
      "<div style=\"position:relative;z-index:0;width:100px;height:100px;background:green\">"
      "<div style=\"position:absolute;z-index:-1;left:0;top:0;width:80px;height:80px;background:red\"></div>"
      "<div style=\"width:40px;height:40px;background:blue\"></div></div>");
  EXPECT_EQ(pixel(p, 20, 20), kBlueRgb);  // in-flow block over the negative layer
  EXPECT_EQ(pixel(p, 60, 60), kRedRgb);   // the negative layer over its context's own background
  EXPECT_EQ(pixel(p, 90, 90), kGreenRgb);
}

TEST_F(PositioningTest, PositionedBoxesPaintOverLaterInFlowBoxesAndStackingContextsStayWhole) {
  auto p = drawn(
      "<div style=\"position:relative;left:10px;width:50px;height:50px;background:red\"></div>"
      "<div style=\"margin-top:-30px;width:50px;height:50px;background:blue\"></div>"
      // z-index 9 counts only inside the translucent box's own context, which sits at z 0.
      "<div style=\"position:absolute;left:100px;top:0;width:50px;height:50px;opacity:0.999\">"
      "<div style=\"position:absolute;z-index:9;width:50px;height:50px;background:red\"></div></div>"
      "<div style=\"position:absolute;z-index:1;left:120px;top:20px;width:50px;height:50px;"
      "background:green\"></div>");
  EXPECT_EQ(pixel(p, 30, 30), kRedRgb);  // relative box over the later block
  EXPECT_EQ(pixel(p, 5, 45), kBlueRgb);
  EXPECT_EQ(pixel(p, 140, 40), kGreenRgb);
  EXPECT_EQ(pixel(p, 110, 10), kRedRgb);
}

// overflow: clip on one axis cuts only along that axis, and its corners aren't rounded; on both it is the
// rounded padding box.
TEST_F(PositioningTest, OverflowClipOnOneAxisCutsThatAxisAlone) {
  struct Case {
    std::string overflow;
    Rgb right, below, corner;  // beside the box, under it, in its rounded top-left corner
  };
  const Case cases[] = {
      {"overflow-x:clip", kWhiteRgb, kRedRgb, kRedRgb},
      {"overflow-y:clip", kRedRgb, kWhiteRgb, kRedRgb},
      {"overflow:clip", kWhiteRgb, kWhiteRgb, kWhiteRgb},
  };
  for (const Case& c : cases) {
    auto p = drawn("<div style=\"margin:10px;width:100px;height:60px;border-radius:20px;" + c.overflow +
                   "\"><div style=\"width:150px;height:100px;background:red\"></div></div>");
    EXPECT_EQ(pixel(p, 130, 40), c.right) << c.overflow;
    EXPECT_EQ(pixel(p, 50, 90), c.below) << c.overflow;
    EXPECT_EQ(pixel(p, 11, 11), c.corner) << c.overflow;
  }
}

TEST_F(PositioningTest, OverflowClipReachesOnlyBoxesWhoseContainingBlockChainPassesThrough) {
  auto p = drawn(
      "<div style=\"position:relative\">"
      "<div style=\"overflow:hidden;width:40px;height:40px\">"
      "<div style=\"position:absolute;left:0;top:0;width:80px;height:80px;background:blue\"></div>"
      "</div></div>"
      "<div style=\"position:absolute;left:100px;top:0;overflow:hidden;width:40px;height:40px\">"
      "<div style=\"position:absolute;left:0;top:0;width:80px;height:80px;background:green\"></div>"
      "</div>");
  EXPECT_EQ(pixel(p, 60, 60), kBlueRgb);  // its containing block is outside the clipping box
  EXPECT_EQ(pixel(p, 120, 20), kGreenRgb);
  EXPECT_EQ(pixel(p, 160, 60), kWhiteRgb);  // held by the clipping box itself: cut off
}

TEST_F(PositioningTest, EllipsisEndsAnOverflowingLineAndIsMeasuredAsDrawn) {
  auto m = measured(
      "<div id=\"t\" style=\"width:75px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis\">"
      "abcdefghijkl</div>"
      "<div id=\"c\" style=\"width:75px;white-space:nowrap;overflow:hidden\">abcdefghijkl</div>"
      "<div id=\"v\" style=\"width:75px;white-space:nowrap;text-overflow:ellipsis\">abcdefghijkl</div>"
      "<div id=\"s\" style=\"width:55px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis\">"
      "abcd fghijk</div>"
      "<div id=\"w\" style=\"width:65px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis\">"
      "abcd fghijk</div>");
  ASSERT_EQ(box(m, "t").text_runs.size(), 1u);
  EXPECT_EQ(box(m, "t").text_runs[0].text, "abcdef\xE2\x80\xA6");  // 60 px of letters and the ellipsis
  EXPECT_FLOAT_EQ(box(m, "t").text_runs[0].width, 70);
  EXPECT_EQ(box(m, "c").text_runs[0].text, "abcdefghijkl");       // text-overflow: clip
  EXPECT_EQ(box(m, "v").text_runs[0].text, "abcdefghijkl");       // overflow visible: nothing to end
  EXPECT_EQ(box(m, "s").text_runs[0].text, "abcd\xE2\x80\xA6");   // no room for the space and the ellipsis
  EXPECT_EQ(box(m, "w").text_runs[0].text, "abcd \xE2\x80\xA6");  // room for both: the space stays
}

// An inline-block the ellipsis cuts keeps its place on the line and its part in the line's height, but
// isn't painted, even where it would show inside the box; one the ellipsis leaves whole is painted.
TEST_F(PositioningTest, AnInlineBlockCutByTheEllipsisIsPlacedButNotPainted) {
  const std::string body =
      "<div id=\"t\" style=\"width:100px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis\">"
      "abc<span id=\"kept\" style=\"display:inline-block;width:20px;height:10px;background:blue\"></span>"
      "defg<span id=\"cut\" style=\"display:inline-block;width:30px;height:20px;background:red\"></span>"
      "hij</div>";
  auto m = measured(body);
  EXPECT_EQ(box(m, "t").text_runs.front().text, "abc");
  EXPECT_FLOAT_EQ(box(m, "cut").transform.e, 90);  // where the line put it, not at the line's start
  EXPECT_FLOAT_EQ(box(m, "t").height, 22);         // its height still counts: 20 above the baseline
  auto p = drawn(body);
  EXPECT_EQ(pixel(p, 35, 15), kBlueRgb);
  for (std::uint32_t x = 0; x < 100; x += 3) {
    for (std::uint32_t y = 0; y < 20; y += 3) EXPECT_NE(pixel(p, x, y), kRedRgb) << x << "," << y;
  }
}

// A line wider than its box starts at its start edge whatever text-align says: the left in a
// left-to-right block, the right in a right-to-left one; one an ellipsis cut does too.
TEST_F(PositioningTest, AnOverflowingLineStartsAtItsStartEdge) {
  struct Case {
    std::string style;
    float x;
  };
  const Case cases[] = {
      {"text-align:center", 0},
      {"text-align:right", 0},
      {"text-align:center;direction:rtl", -100},
      {"text-align:left;direction:rtl", -100},
      {"text-align:center;overflow:hidden;text-overflow:ellipsis", 0},
      {"text-align:center;width:300px", 50},  // it fits: centred
  };
  for (const Case& c : cases) {
    auto m = measured("<div id=\"t\" style=\"width:100px;white-space:nowrap;" + c.style +
                      "\"><span id=\"s\">abcdefghijklmnopqrst</span></div>");
    EXPECT_FLOAT_EQ(box(m, "s").transform.e, c.x) << c.style;
  }
}

TEST_F(PositioningTest, LineClampKeepsTheFirstLinesAndEndsTheLastInAnEllipsis) {
  const std::string words = "aa bb cc dd ee ff gg hh";
  auto m = measured(
      "<div id=\"w\" style=\"width:50px;display:-webkit-box;-webkit-box-orient:vertical;"
      "-webkit-line-clamp:2;overflow:hidden\">" +
      words +
      "</div>"
      "<div id=\"l\" style=\"width:50px;line-clamp:3\">" +
      words +
      "</div>"
      "<div id=\"plain\" style=\"width:50px;-webkit-line-clamp:2\">" +
      words +
      "</div>"
      "<div id=\"few\" style=\"width:50px;line-clamp:5\">" +
      words + "</div>");
  const auto& w = box(m, "w");
  EXPECT_FLOAT_EQ(w.height, 20);
  ASSERT_EQ(w.text_runs.size(), 2u);
  EXPECT_EQ(w.text_runs[0].text, "aa bb");
  EXPECT_EQ(w.text_runs[1].text, "cc d\xE2\x80\xA6");  // the ellipsis needs the room of a letter
  EXPECT_FLOAT_EQ(box(m, "l").height, 30);
  EXPECT_FLOAT_EQ(box(m, "plain").height, 40);  // the prefixed form needs a vertical -webkit-box
  EXPECT_FLOAT_EQ(box(m, "few").height, 40);
  EXPECT_EQ(box(m, "few").text_runs.back().text, "gg hh");
}

TEST_F(PositioningTest, WordBreakAndOverflowWrapBreakInsideWords) {
  auto m = measured(
      "<div id=\"n\" style=\"width:40px\">abcdefgh ij</div>"
      "<div id=\"ba\" style=\"width:40px;word-break:break-all\">ab cdefgh ij</div>"
      "<div id=\"bw\" style=\"width:40px;overflow-wrap:break-word\">abcdefgh ij</div>"
      "<div style=\"display:flex\"><div id=\"mbw\" style=\"overflow-wrap:break-word\">abcdef</div></div>"
      "<div style=\"width:0\"><div id=\"min-bw\" style=\"width:min-content;"
      "overflow-wrap:break-word\">abcdef</div></div>"
      "<div style=\"width:0\"><div id=\"min-any\" style=\"width:min-content;overflow-wrap:anywhere\">"
      "abcdef</div></div>");
  EXPECT_FLOAT_EQ(box(m, "n").height, 20);   // overflows instead of breaking
  EXPECT_FLOAT_EQ(box(m, "ba").height, 30);  // "ab c" / "defg" / "h ij"
  ASSERT_EQ(box(m, "ba").text_runs.size(), 3u);
  EXPECT_EQ(box(m, "ba").text_runs[0].text, "ab c");
  EXPECT_EQ(box(m, "ba").text_runs[2].text, "h ij");
  EXPECT_FLOAT_EQ(box(m, "bw").height, 30);  // "abcd" / "efgh" / "ij"
  EXPECT_EQ(box(m, "bw").text_runs[1].text, "efgh");
  EXPECT_FLOAT_EQ(box(m, "min-bw").width, 60);   // break-word leaves min-content alone
  EXPECT_FLOAT_EQ(box(m, "min-any").width, 10);  // anywhere doesn't
}

TEST_F(PositioningTest, AHugeWordBreaksAnywhereAndTruncatesWithoutRemeasuringItsRest) {
  std::string word(100000, 'x');
  auto m = measured("<div id=\"broken\" style=\"width:100px;overflow-wrap:anywhere\">" + word +
                    "</div><div id=\"cut\" style=\"width:100px;white-space:nowrap;overflow:hidden;"
                    "text-overflow:ellipsis\">" +
                    word + "</div>");
  EXPECT_FLOAT_EQ(box(m, "broken").height, 100000.0f);  // ten letters a line
  ASSERT_EQ(box(m, "cut").text_runs.size(), 1u);
  EXPECT_EQ(box(m, "cut").text_runs[0].text, std::string(9, 'x') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace htmldraw
