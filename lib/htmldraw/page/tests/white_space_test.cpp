// Preserved white space and breaks through the whole pipeline in a monospace font (12 px advances at 20 px):
// tab stops from tab-size, break-spaces, where every space may end a line and none hangs, soft hyphens,
// spaces at a line's end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "htmldraw/page/page.h"
#include "htmldraw/text/tests/font_files.h"

namespace htmldraw {
namespace {

class WhiteSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string mono = std::string(text::testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf";
    if (!std::filesystem::exists(mono)) GTEST_SKIP() << "no JetBrains Mono at " << mono;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(mono)).has_value());
  }

  // Each element with an id: its x and height, in px.
  std::map<std::string, std::pair<float, float>> boxes_of(const std::string& body) {
    std::map<std::string, std::pair<float, float>> out;
    auto page = prepare_page("<!DOCTYPE html><html><body style=\"margin:0;font:20px 'JetBrains Mono'\">" +
                             body + "</body></html>");
    EXPECT_TRUE(page.has_value());
    if (!page) return out;
    auto measured = measure(*page, {fonts_, Viewport{}, nullptr});
    EXPECT_TRUE(measured.has_value());
    if (!measured) return out;
    for (const auto& box : measured->boxes) {
      if (!box.id.empty()) out[box.id] = {box.transform.e, box.height};
    }
    return out;
  }

  text::FontCollection fonts_;
};

TEST_F(WhiteSpace, TabsReachTheNextTabStop) {
  struct Case {
    const char* style;
    const char* before;  // the text before the tab
    float x;             // where the text after it starts
  };
  const Case cases[] = {
      {"white-space: pre", "a", 96},                      // 8 spaces
      {"white-space: pre; tab-size: 4", "a", 48},         //
      {"white-space: pre; tab-size: 4", "abcdefg", 96},   // 84 px: the next stop
      {"white-space: pre; tab-size: 4", "abcd", 96},      // on a stop: the one after
      {"white-space: pre; tab-size: 50px", "abcd", 100},  // 2 px short of a stop, under half a space
      {"white-space: pre-wrap; tab-size: 2", "abc", 48},
      {"white-space: break-spaces; tab-size: 2", "a", 24},
      {"white-space: pre; tab-size: 0", "a", 12},
      {"white-space: normal", "a", 24},  // collapsed to a space
      {"white-space: pre-line", "a", 24},
  };
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    body += std::string("<div style=\"") + cases[i].style + "\">" + cases[i].before + "\t<span id=t" +
            std::to_string(i) + ">x</span></div>";
  }
  auto boxes = boxes_of(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FLOAT_EQ(boxes["t" + std::to_string(i)].first, cases[i].x)
        << cases[i].style << " " << cases[i].before;
  }
}

TEST_F(WhiteSpace, BreakSpacesWrapsAtEverySpaceAndKeepsThemOnTheNextLine) {
  // Five letters and four spaces fill the 108 px line. Under pre-wrap all six spaces hang at its end
  // and the x begins the next line; under break-spaces the two that don't fit begin it. (The reference
  // browser's boxes.)
  auto boxes = boxes_of(
      "<div id=pw style=\"width:108px;white-space:pre-wrap\">abcde      <span id=a>x</span></div>"
      "<div id=bs style=\"width:108px;white-space:break-spaces\">abcde      <span id=b>x</span></div>"
      "<div id=fit style=\"width:108px;white-space:break-spaces\">abcd <span id=c>x</span></div>");
  EXPECT_EQ(boxes["pw"].second, 52);
  EXPECT_FLOAT_EQ(boxes["a"].first, 0);
  EXPECT_EQ(boxes["bs"].second, 52);
  EXPECT_FLOAT_EQ(boxes["b"].first, 24);
  EXPECT_EQ(boxes["fit"].second, 26);
  EXPECT_FLOAT_EQ(boxes["c"].first, 60);
}

TEST_F(WhiteSpace, SpacesAtTheEndTakeRoomUnderPreAndHangUnderPreWrapOnlyAsFarAsTheyOverflow) {
  // Four spaces after "ab": 48 px. (The reference browser's boxes.)
  struct Case {
    const char* html;
    float x;  // of the element "m"
  };
  const Case cases[] = {
      {"<span style=\"display:inline-block;white-space:pre\">ab    </span><span id=m>x</span>", 72},
      {"<span style=\"display:inline-block;white-space:pre;tab-size:4\">ab\t</span><span id=m>x</span>", 48},
      {"<span style=\"display:inline-block;white-space:pre-wrap\">ab    </span><span id=m>x</span>", 72},
      {"<span style=\"display:inline-block;white-space:normal\">ab    </span><span id=m>x</span>", 24},
      {"<div style=\"width:200px;text-align:right;white-space:pre-wrap\"><span id=m>ab</span>    </div>",
       128},
      {"<div style=\"width:200px;text-align:right;white-space:pre-wrap\"><span id=m>ab</span>    <br>c</div>",
       128},
      {"<div style=\"width:60px;text-align:right;white-space:pre-wrap\"><span id=m>ab</span>    </div>", 0},
      // Before a soft wrap they hang whole.
      {"<div style=\"width:60px;text-align:right;white-space:pre-wrap\"><span id=m>ab</span>    c</div>", 36},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(boxes_of(c.html)["m"].first, c.x) << c.html;
}

TEST_F(WhiteSpace, SoftHyphensBreakWithAHyphenUnlessHyphensIsNone) {
  struct Case {
    const char* style;
    float height;            // two lines, or one that overflows
    const char* first_line;  // the text of the first line's run, hyphen and all
  };
  const Case cases[] = {
      {"width:72px", 52, "abcd\xC2\xAD\xE2\x80\x90"},
      {"width:72px;hyphens:auto", 52, "abcd\xC2\xAD\xE2\x80\x90"},
      {"width:54px", 52, "abcd\xC2\xAD\xE2\x80\x90"},  // no room for the hyphen, but no other break
      {"width:72px;hyphens:none", 26,
       "abcd\xC2\xAD"
       "efgh"},
      {"width:120px", 26,
       "abcd\xC2\xAD"
       "efgh"},  // it all fits: no hyphen
  };
  for (const Case& c : cases) {
    auto page =
        prepare_page(std::string("<body style=\"margin:0;font:20px 'JetBrains Mono'\"><div id=t style=\"") +
                     c.style + "\">abcd&shy;efgh</div></body>");
    ASSERT_TRUE(page.has_value());
    auto measured = measure(*page, {fonts_, Viewport{}, nullptr});
    ASSERT_TRUE(measured.has_value());
    for (const auto& box : measured->boxes) {
      if (box.id != "t") continue;
      EXPECT_EQ(box.height, c.height) << c.style;
      ASSERT_FALSE(box.text_runs.empty());
      EXPECT_EQ(box.text_runs.front().text, c.first_line) << c.style;
    }
  }
}

}  // namespace
}  // namespace htmldraw
