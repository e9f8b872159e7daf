// Text under every kind of font-family list and the elements with a family of their own draws: generic
// families with the shipped fonts as a browser maps them, lists naming no loaded family with the initial one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "htmldraw/page/page.h"
#include "htmldraw/text/tests/font_files.h"

namespace htmldraw {
namespace {

// Each case puts its markup into a 20 px page, measures and renders it with a collection that
// holds Inter and JetBrains Mono, and tells from the size of the one text run which of the two
// drew it. Inter's width comes from a reference page that names Inter outright, the mono width
// from the font's fixed advance. The picture is then searched for dark pixels inside the measured
// box, so a run with the right size but no glyphs fails too.
enum class Drawn { inter, mono };

// The text has to stay the same in every case, because its width is compared with a single
// reference run. The element with the id must hold that text itself, as run_of reads only that
// box's own runs.
struct Case {
  const char* markup;  // one element with id "t" holding the text "Hxg 42"
  Drawn drawn;
};

// Neither font has serifs or a handwritten look, so serif, cursive and fantasy all come out as
// Inter. Keywords match in any case (MONOSPACE) and through var(). The code element inside a div
// with an unknown family stays mono: its own family replaces the inherited one.
const Case kCases[] = {
    {R"~(<span id=t>Hxg 42</span>)~", Drawn::inter},  // the initial family, sans-serif
    {R"~(<span id=t style="font-family: system-ui, sans-serif">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif">Hxg 42</span>)~",
     Drawn::inter},
    {R"~(<span id=t style="font-family: ui-sans-serif">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: ui-rounded">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: Georgia, serif">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: ui-serif">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: cursive">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: fantasy">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: 'Helvetica Neue'">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: Nope, 'Also Nope'">Hxg 42</span>)~", Drawn::inter},
    {R"~(<span id=t style="font-family: monospace">Hxg 42</span>)~", Drawn::mono},
    {R"~(<span id=t style="font-family: ui-monospace, SFMono-Regular, Menlo, monospace">Hxg 42</span>)~",
     Drawn::mono},
    {R"~(<span id=t style="font-family: 'Fira Code', MONOSPACE">Hxg 42</span>)~", Drawn::mono},
    {R"~(<span id=t style="--f: ui-monospace; font-family: var(--f)">Hxg 42</span>)~", Drawn::mono},
    {R"~(<span id=t style="font: 20px monospace">Hxg 42</span>)~", Drawn::mono},
    {R"~(<pre id=t>Hxg 42</pre>)~", Drawn::mono},
    {R"~(<code id=t>Hxg 42</code>)~", Drawn::mono},
    {R"~(<kbd id=t>Hxg 42</kbd>)~", Drawn::mono},
    {R"~(<samp id=t>Hxg 42</samp>)~", Drawn::mono},
    {R"~(<tt id=t>Hxg 42</tt>)~", Drawn::mono},
    {R"~(<code id=t style="font-family: Inter">Hxg 42</code>)~", Drawn::inter},
    {R"~(<div style="font-family: Nope"><code id=t>Hxg 42</code></div>)~", Drawn::mono},
    {R"~(<div style="font-family: monospace"><span id=t style="font-family: inherit">Hxg 42</span></div>)~",
     Drawn::mono},
};

class FontFamilies : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the body can rely on both
  // fonts being loaded.
  void SetUp() override {
    const std::string inter = std::string(text::testing::inter_dir) + "Inter-Regular.otf";
    const std::string mono = std::string(text::testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf";
    if (!std::filesystem::exists(inter) || !std::filesystem::exists(mono))
      GTEST_SKIP() << "no Inter or JetBrains Mono";
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(inter)).has_value());
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(mono)).has_value());
  }

  text::FontCollection fonts_;
};

// The result points into `measured`, so the Measurement must be a named object that outlives it.
// Null means that no box with this id has exactly one run, which is also what a text split over
// several runs gives.
const TextRun* run_of(const Measurement& measured, const std::string& id) {
  for (const ElementBox& box : measured.boxes) {
    if (box.id == id && box.text_runs.size() == 1) return &box.text_runs.front();
  }
  return nullptr;
}

TEST_F(FontFamilies, EveryListAndElementDrawsItsTextWithAShippedFont) {
  // Inter's "Hxg 42" at 20 px, and JetBrains Mono's: six advances of 0.6 em; their content areas.
  const std::map<Drawn, float> widths = {{Drawn::inter, 0}, {Drawn::mono, 72}};
  const std::map<Drawn, float> heights = {{Drawn::inter, 24}, {Drawn::mono, 26}};
  // The white background lets the ink count below work, and the zero margin helps to keep the text
  // within the small picture. Cases that set no size inherit the 20 px, which the expected widths
  // depend on.
  const std::string head = "<!DOCTYPE html><html><body style=\"margin:0;font-size:20px;background:white\">";
  auto reference = measure(*prepare_page(head + "<span id=t style=\"font-family:Inter\">Hxg 42</span>"),
                           {fonts_, Viewport{}, nullptr});
  ASSERT_TRUE(reference.has_value());
  const TextRun* inter = run_of(*reference, "t");
  ASSERT_NE(inter, nullptr);
  // A reference of zero width would let Inter cases that draw nothing pass the width check.
  ASSERT_GT(inter->width, 0);

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.markup);
    auto page = prepare_page(head + c.markup + "</body></html>");
    ASSERT_TRUE(page.has_value());
    // Measuring and rendering share one setup, so the run's coordinates can be used directly as
    // pixel positions in the picture.
    const RenderSetup setup{fonts_, Viewport{200, 60}, nullptr};
    auto measured = measure(*page, setup);
    ASSERT_TRUE(measured.has_value());
    const TextRun* run = run_of(*measured, "t");
    ASSERT_NE(run, nullptr);
    // 6 characters * 0.6 em * 20 px = 72 for the mono font.
    EXPECT_FLOAT_EQ(run->width, c.drawn == Drawn::mono ? widths.at(Drawn::mono) : inter->width);
    EXPECT_EQ(run->height, heights.at(c.drawn));

    // The glyphs leave ink inside the run's box.
    auto picture = render(*page, setup);
    ASSERT_TRUE(picture.has_value());
    int inked = 0;
    // The start is cut down to a whole pixel, and the loops stop at the edge of the run or of the
    // picture, whichever comes first, so the index below stays in range.
    for (std::uint32_t y = static_cast<std::uint32_t>(run->y);
         y < run->y + run->height && y < picture->height; ++y) {
      for (std::uint32_t x = static_cast<std::uint32_t>(run->x);
           x < run->x + run->width && x < picture->width; ++x) {
        // Four bytes a pixel, of which the first is read: in a picture 200 wide, x 3 on row 2 is
        // byte (2 * 200 + 3) * 4 = 1612.
        if (picture->rgba[(static_cast<std::size_t>(y) * picture->width + x) * 4] < 128) ++inked;
      }
    }
    EXPECT_GT(inked, 40);
  }
}

}  // namespace
}  // namespace htmldraw
