// ::first-line in Ahem, where every glyph is a square of the font size: what its first line holds, how
// tall that line is and what the lines after it hold once it ends.
#include <string>
#include <vector>

#include "ahem_page.h"

namespace htmldraw {
namespace {

class FirstLineTest : public testing::AhemPageTest {};

struct PlacedRun {
  std::string text;
  float y = 0, height = 0;
  bool operator==(const PlacedRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlacedRun& run) {
  return out << '"' << run.text << "\" at " << run.y << " (" << run.height << " px)";
}

TEST_F(FirstLineTest, TheFirstLineIsBrokenAndSetInItsOwnStyle) {
  struct Case {
    const char* name;
    const char* css;
    const char* body;
    std::vector<PlacedRun> runs;
  };
  const Case cases[] = {
      // Twice the size: two words fill the line, which is twice as tall; the rest fits on the next.
      {"larger",
       "p::first-line { font-size: 20px }",
       "<p style='width:100px'>aa bb cc dd ee</p>",
       {{"aa bb", 0, 20}, {"cc dd ee", 20, 10}}},
      {"capitals",
       "p::first-line { text-transform: uppercase }",
       "<p style='width:20px'>ab cd</p>",
       {{"AB", 0, 10}, {"cd", 10, 10}}},
      // A span that starts on the first line ends on the next in its own size.
      {"span across",
       "p::first-line { font-size: 20px }",
       "<p style='width:50px'>aa <span>bb cc</span></p>",
       {{"aa", 0, 20}, {"bb cc", 20, 10}}},
      // The float takes room from the first line once, however often the line is broken.
      {"beside a float",
       "p::first-line { color: red }",
       "<div style='width:100px'><p><span style='float:right;width:30px;height:10px'></span>aaa bbb ccc</p>"
       "</div>",
       {{"aaa bbb", 0, 10}, {"ccc", 10, 10}}},
      // A section's first line is its first block's.
      {"first block",
       "section::first-line { font-size: 20px }",
       "<section><div>aa</div><div>bb</div></section>",
       {{"aa", 0, 20}, {"bb", 20, 10}}},
      // The first letter inherits from the first line: 1.5em of its 20 px.
      {"first letter",
       "p::first-line { font-size: 20px } p::first-letter { font-size: 1.5em }",
       "<p style='width:200px'>ab cd</p>",
       {{"b cd", 8, 20}, {"a", 0, 30}}},
      {"no rule",
       "p { color: red }",
       "<p style='width:100px'>aa <b>bb</b></p>",
       {{"aa ", 0, 10}, {"bb", 0, 10}}},
      // Each run is its own element's, on the first line too.
      {"runs of a span",
       "p::first-line { color: red }",
       "<p style='width:100px'>aa <b>bb</b></p>",
       {{"aa ", 0, 10}, {"bb", 0, 10}}},
  };
  for (const Case& c : cases) {
    const std::string html =
        std::string("<style>body { margin: 0; font: 10px/1 Ahem } p, section, div { margin: 0 } ") + c.css +
        "</style><body>" + c.body + "</body>";
    std::vector<PlacedRun> runs;
    for (const ElementBox& box : measured_html(html, 300, 200).boxes) {
      for (const TextRun& run : box.text_runs) runs.push_back({run.text, run.y, run.height});
    }
    EXPECT_EQ(runs, c.runs) << c.name;
  }
}

// The first line is painted in its colour over its background as far as its content goes, a span on it
// that is painted apart (half transparent) too, and the line after it in the paragraph's own colour.
TEST_F(FirstLineTest, TheFirstLineIsPaintedInItsOwnStyle) {
  const auto picture = drawn_html(
      "<style>body { margin: 0; background: #fff; font: 10px/1 Ahem }"
      " p { margin: 0; width: 50px; color: rgb(0, 0, 255) } p::first-line { color: rgb(255, 0, 0);"
      " background: rgb(0, 255, 0) }</style>"
      "<p>aa <span style='opacity: 0.5'>b</span> cc</p>",
      60, 30);
  EXPECT_EQ(pixel(picture, 5, 5), (testing::Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(picture, 25, 5), (testing::Rgb{0, 255, 0}));  // the background, under the space
  const testing::Rgb faded = pixel(picture, 35, 5);
  EXPECT_NEAR(faded[0], 128, 2);
  EXPECT_NEAR(faded[1], 128, 2);
  EXPECT_EQ(pixel(picture, 45, 5), (testing::Rgb{255, 255, 255}));  // past the line's content
  EXPECT_EQ(pixel(picture, 5, 15), (testing::Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace htmldraw
