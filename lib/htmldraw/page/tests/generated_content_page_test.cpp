// Generated content, list markers and font-relative units through the whole pipeline with the shipped
// fonts: the figures a browser gives for the same markup, and markers that are in the picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "htmldraw/page/page.h"
#include "htmldraw/text/tests/font_files.h"

namespace htmldraw {
namespace {

// Small pages are run through the whole pipeline with the two shipped fonts. For figures, a test
// passes a body to measured() and picks boxes from the result by id, or by tag for markers and
// generated text, which have no id. Whether markers are really painted is checked on rendered
// pictures instead, by counting dark pixels in the strip at the left where they stand.
class GeneratedPage : public ::testing::Test {
 protected:
  // Skipping here also skips the test body, so the tests can take both families as loaded.
  void SetUp() override {
    const std::string inter = std::string(text::testing::inter_dir) + "Inter-Regular.otf";
    const std::string mono = std::string(text::testing::jetbrains_dir) + "JetBrainsMono-Regular.ttf";
    if (!std::filesystem::exists(inter) || !std::filesystem::exists(mono))
      GTEST_SKIP() << "no Inter or JetBrains Mono at " << inter << ", " << mono;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(inter)).has_value());
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(mono)).has_value());
  }

  // The result is returned by value and must be kept in a variable, since box() hands out pointers
  // into it. If measuring fails it has no boxes, so each lookup gives null and the caller's ASSERT
  // stops the test.
  Measurement measured(const std::string& body) {
    auto page = prepare_page("<!DOCTYPE html><html><body style=\"margin:0;font-family:Inter\">" + body +
                             "</body></html>");
    EXPECT_TRUE(page.has_value());
    auto out = measure(*page, {fonts_, Viewport{}, nullptr});
    EXPECT_TRUE(out.has_value());
    return out ? *out : Measurement{};
  }

  // Gives the first box with this id, or null. The pointer is valid only as long as `m` is.
  static const ElementBox* box(const Measurement& m, std::string_view id) {
    for (const auto& b : m.boxes) {
      if (b.id == id) return &b;
    }
    return nullptr;
  }

  text::FontCollection fonts_;
};

TEST_F(GeneratedPage, ChIsTheAdvanceOfZeroInTheUsedFont) {
  // The block is capped at 60ch, while the span is as wide as the sixty zeros in it. Both inherit
  // the same font and size, so the span supplies the width to expect without a figure from the
  // font being written here.
  const Measurement m = measured("<div style=\"font-size:20px\"><div id=\"prose\" style=\"max-width:60ch\">" +
                                 std::string(40, 'w') + " " + std::string(40, 'w') +
                                 "</div><span id=\"zeros\">" + std::string(60, '0') +
                                 "</span></div><div id=\"mono\" style=\"font-family:'JetBrains "
                                 "Mono';font-size:20px;width:10ch\">x</div>");
  const ElementBox* prose = box(m, "prose");
  const ElementBox* zeros = box(m, "zeros");
  const ElementBox* mono = box(m, "mono");
  ASSERT_TRUE(prose && zeros && mono);
  // Sixty of Inter's zeros, as the reference browser sizes 60ch (about 750 px here, not half an em's 600).
  EXPECT_NEAR(prose->width, zeros->width, 0.5);
  // A fallback of half an em would give 60 * 10 = 600 px, well below this bound.
  EXPECT_GT(prose->width, 700);
  EXPECT_FLOAT_EQ(mono->width, 120);  // JetBrains Mono's figures are 600/1000 em
}

TEST_F(GeneratedPage, MarkersAndGeneratedTextAreMeasuredAsTheirOwnBoxes) {
  // CSS takes the first space after the escape as its end, so of the two written here one is left:
  // the text is a dash and a single space.
  const Measurement m = measured(
      "<style>#t::before{content:\"\\2014  \"} #t::after{content:attr(data-x)}</style>"
      "<ul style=\"margin:0\"><li id=\"li\">Coffee</li></ul><ol style=\"margin:0\"><li "
      "id=\"oi\">One</li></ol>"
      "<div id=\"t\" data-x=\"!\">quote</div>");
  // Markers are collected in document order, the bullet first and the number second.
  std::vector<const ElementBox*> markers;
  std::map<std::string, std::string> text_of;
  for (const auto& b : m.boxes) {
    if (b.tag == "::marker") markers.push_back(&b);
    // Runs are joined by tag, so both list items share one entry. The pseudo-elements looked up
    // below occur once each, which keeps their texts apart.
    for (const auto& run : b.text_runs) text_of[b.tag] += run.text;
  }
  ASSERT_EQ(markers.size(), 2u);
  ASSERT_EQ(markers[0]->text_runs.size(), 1u);
  EXPECT_EQ(markers[0]->text_runs[0].text, "\u2022 ");
  EXPECT_EQ(markers[1]->text_runs[0].text, "1. ");
  const ElementBox* li = box(m, "li");
  const ElementBox* oi = box(m, "oi");
  ASSERT_TRUE(li && oi);
  // Outside: the bullet starts 18 px before the item (Inter's ascent at 16 px), the number ends at it.
  EXPECT_FLOAT_EQ(markers[0]->text_runs[0].x, li->transform.e - 18);
  // The right edge is a sum of two floats, hence the small tolerance.
  EXPECT_NEAR(markers[1]->text_runs[0].x + markers[1]->text_runs[0].width, oi->transform.e, 0.02);
  EXPECT_EQ(text_of["::before"], "\u2014 ");
  EXPECT_EQ(text_of["::after"], "!");
}

TEST_F(GeneratedPage, SymbolMarkersAreDrawn) {
  for (const char* type : {"disc", "circle", "square"}) {
    auto page =
        prepare_page(std::string("<body style=\"margin:0;background:#fff;color:#000;font:32px Inter\">"
                                 "<ul style=\"margin:0;list-style-type:") +
                     type + "\"><li style=\"color:#fff\">x</li></ul>");
    ASSERT_TRUE(page);
    // The item's text is white on white; only its marker, in the item's colour, shows.
    auto picture = render(*page, {fonts_, Viewport{200, 60, 16, 1}, nullptr});
    ASSERT_TRUE(picture);
    int dark = 0;
    for (std::uint32_t y = 0; y < 60; ++y) {
      // Each comparison adds 0 or 1. The 200 in the index is the picture's width and has to match
      // the viewport above.
      for (std::uint32_t x = 0; x < 40; ++x) dark += picture->rgba[(y * 200 + x) * 4] < 128;
    }
    EXPECT_EQ(dark, 0) << type << ": the marker takes the item's colour";
    // White now sits on a span inside the item, so the item and its marker keep the body's black
    // while the text stays invisible. This half is needed because the first would also pass if no
    // marker were drawn at all.
    page = prepare_page(std::string("<body style=\"margin:0;background:#fff;color:#000;font:32px Inter\">"
                                    "<ul style=\"margin:0;list-style-type:") +
                        type + "\"><li><span style=\"color:#fff\">x</span></li></ul>");
    picture = render(*page, {fonts_, Viewport{200, 60, 16, 1}, nullptr});
    ASSERT_TRUE(picture);
    dark = 0;
    for (std::uint32_t y = 0; y < 60; ++y) {
      for (std::uint32_t x = 0; x < 40; ++x) dark += picture->rgba[(y * 200 + x) * 4] < 128;
    }
    // The bound is low enough for the circle, which is only an outline and leaves far less ink
    // than the disc or the square.
    EXPECT_GT(dark, 8) << type;
  }
}

}  // namespace
}  // namespace htmldraw
