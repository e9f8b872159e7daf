// Paint effects through the whole pipeline: background layers placed, sized, repeated and clipped;
// shadows; text shadows; transforms (drawn, and reported by measure) and filters, against colours
// worked out by hand.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../text/tests/font_files.h"
#include "htmldraw/css/tests/test_support.h"
#include "htmldraw/page/box_effects.h"
#include "htmldraw/page/page.h"
#include "htmldraw/page/pipeline.h"

namespace htmldraw {
namespace {

using Rgba = std::array<int, 4>;

class EffectsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ahem = text::testing::ahem_path();
    if (!std::filesystem::exists(ahem)) GTEST_SKIP() << "no Ahem test font at " << ahem;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(ahem)).has_value());
  }

  RenderSetup setup() {
    Viewport viewport;
    viewport.width = 200;
    viewport.height = 100;
    return {fonts_, viewport, nullptr};
  }

  paint::Picture draw(const std::string& body) {
    auto picture = render_html("<body style=\"margin:0;background:white;font:10px Ahem\">" + body + "</body>",
                               {}, setup());
    EXPECT_TRUE(picture.has_value()) << picture.error();
    return picture ? *picture : paint::Picture{};
  }

  void expect(const paint::Picture& p, std::initializer_list<std::pair<std::array<int, 2>, Rgba>> probes,
              int tolerance = 0) {
    for (const auto& [at, want] : probes) {
      const auto* px = &p.rgba[(static_cast<std::size_t>(at[1]) * p.width + at[0]) * 4];
      Rgba got{px[0], px[1], px[2], px[3]};
      bool near = true;
      for (int i = 0; i < 4; ++i) near = near && std::abs(got[i] - want[i]) <= tolerance;
      EXPECT_TRUE(near) << "at (" << at[0] << ", " << at[1] << "): " << got[0] << "," << got[1] << ","
                        << got[2] << "," << got[3] << ", want " << want[0] << "," << want[1] << "," << want[2]
                        << "," << want[3];
    }
  }

  text::FontCollection fonts_;
};

constexpr Rgba kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kBlack{0, 0, 0, 255};

TEST_F(EffectsPageTest, GradientsFollowTheirDirectionKeywords) {
  auto p = draw(
      "<div style=\"width:100px;height:50px;background:linear-gradient(to right, red, blue)\"></div>"
      "<div style=\"width:100px;height:50px;background:linear-gradient(red 50%, blue 50%)\"></div>");
  expect(p, {{{0, 25}, {254, 0, 1, 255}}, {{99, 25}, {1, 0, 254, 255}}, {{49, 25}, {129, 0, 126, 255}}}, 1);
  expect(p, {{{50, 60}, kRed}, {{50, 74}, kRed}, {{50, 75}, kBlue}, {{150, 60}, kWhite}});
}

// Backgrounds keep to whole pixels: a box from y 20.6 to 70.9 fills rows 21 to 70 in full, the
// gradient running over those rows, with no partly covered row of its far colour above or below.
TEST_F(EffectsPageTest, BackgroundsOnFractionalEdgesSnapToWholePixels) {
  auto p = draw(
      "<div style=\"position:absolute;left:10.4px;top:20.6px;width:50px;height:50.3px;"
      "background:linear-gradient(white, black)\"></div>"
      "<div "
      "style=\"position:absolute;left:100.5px;top:10.5px;width:30.2px;height:20px;background:red\"></div>");
  // Rows 20 and 71 are the canvas; row 21 starts at the gradient's near end, row 70 ends at its far end,
  // sampled at row centres over the 50 snapped rows.
  expect(p, {{{30, 20}, kWhite}, {{30, 71}, kWhite}}, 0);
  expect(p, {{{30, 21}, {252, 252, 252, 255}}, {{30, 70}, {3, 3, 3, 255}}, {{30, 45}, {130, 130, 130, 255}}},
         1);
  // Columns snap too: x 10.4 starts at column 10, the right edge 60.4 ends with column 59.
  expect(p, {{{10, 40}, {156, 156, 156, 255}}, {{59, 40}, {156, 156, 156, 255}}, {{60, 40}, kWhite}}, 1);
  // A plain colour the same: 100.5 rounds to 101, 130.7 to 131, 10.5 to 11, 30.5 to 31.
  expect(p, {{{100, 20}, kWhite}, {{101, 20}, kRed}, {{130, 20}, kRed}, {{131, 20}, kWhite}});
  expect(p, {{{110, 10}, kWhite}, {{110, 11}, kRed}, {{110, 30}, kRed}, {{110, 31}, kWhite}});
}

TEST_F(EffectsPageTest, LayersArePlacedSizedRepeatedAndClipped) {
  auto p = draw(
      "<div style=\"width:80px;height:60px;padding:10px;border:10px solid transparent;"
      "background:linear-gradient(red, red) right 5px top 5px / 20px 10px no-repeat content-box,"
      "linear-gradient(blue, blue) 0 0 / 10px 10px repeat-x padding-box, black border-box\"></div>");
  // The top layer: 20 × 10 at 5 px from the content box's right and top edges (content box 20..100).
  expect(p, {{{90, 30}, kRed}, {{70, 30}, kBlack}, {{90, 40}, kBlack}});
  // The blue layer repeats along x from the padding box's corner (10, 10), one row of tiles only.
  expect(p, {{{15, 15}, kBlue}, {{105, 15}, kBlue}, {{15, 25}, kBlack}});
  // The colour fills the border box (the bottom layer's clip).
  expect(p, {{{2, 2}, kBlack}, {{115, 95}, kBlack}, {{125, 50}, kWhite}});
}

TEST_F(EffectsPageTest, ColourAndLayersKeepToTheirClipBox) {
  auto p = draw(
      "<div style=\"width:40px;height:40px;padding:10px;border:5px solid transparent;background:red;"
      "background-clip:content-box\"></div>");
  expect(p, {{{30, 30}, kRed}, {{12, 30}, kWhite}, {{2, 30}, kWhite}});
}

TEST_F(EffectsPageTest, BoxAndTextShadows) {
  auto p = draw(
      "<div style=\"margin:20px;width:40px;height:20px;background:white;box-shadow:10px 5px black, "
      "inset 3px 0 red\"></div>");
  expect(p,
         {{{65, 30}, kBlack}, {{45, 42}, kBlack}, {{40, 30}, kWhite}, {{21, 30}, kRed}, {{25, 30}, kWhite}});
  // The Ahem glyph is a 10 px square (x 120..130, y 0..10): its shadow 3 px to the right, 4 px below.
  auto text = draw("<div style=\"margin-left:120px;color:blue;text-shadow:3px 4px red\">X</div>");
  expect(text, {{{125, 5}, kBlue}, {{131, 12}, kRed}, {{121, 12}, kWhite}});
}

TEST_F(EffectsPageTest, TransformsMoveTheBoxAndItsChildrenAndMeasureReportsThem) {
  std::string body =
      "<div id=\"turned\" style=\"margin:40px 0 0 50px;width:40px;height:20px;background:red;"
      "transform:rotate(90deg)\"><div id=\"inner\" "
      "style=\"width:10px;height:10px;background:blue\"></div></div>";
  auto p = draw(body);
  // Turned a quarter about its centre (70, 50): the box now spans x 60..80, y 30..70.
  expect(p, {{{65, 32}, kRed}, {{70, 68}, kRed}, {{55, 50}, kWhite}, {{85, 50}, kWhite}});
  // Its first child (the top-left 10 × 10) ends up at the top-right: x 70..80, y 30..40.
  expect(p, {{{77, 33}, kBlue}, {{63, 33}, kRed}});

  auto page = prepare_page("<body style=\"margin:0\">" + body + "</body>");
  ASSERT_TRUE(page.has_value());
  auto measured = measure(*page, setup());
  ASSERT_TRUE(measured.has_value());
  for (const auto& box : measured->boxes) {
    if (box.id == "turned" || box.id == "inner") {
      // Both map their own (0, 0) to the turned box's top-right corner (80, 30).
      EXPECT_NEAR(box.transform.a, 0, 1e-5) << box.id;
      EXPECT_NEAR(box.transform.b, 1, 1e-5) << box.id;
      EXPECT_NEAR(box.transform.c, -1, 1e-5) << box.id;
      EXPECT_NEAR(box.transform.e, 80, 1e-3) << box.id;
      EXPECT_NEAR(box.transform.f, 30, 1e-3) << box.id;
    }
  }
}

// translate, rotate and scale apply in that order, then transform's own functions: each written with
// the properties draws as the one transform list in that order, and unlike the other orders.
TEST_F(EffectsPageTest, TranslateRotateAndScaleComposeBeforeTheTransform) {
  const auto box = [&](std::string_view effects) {
    return draw(
        fmt::format("<div style=\"margin:30px 0 0 60px;width:40px;height:20px;background:red;{}\">"
                    "<div style=\"width:10px;height:10px;background:blue\"></div></div>",
                    effects));
  };
  struct Case {
    std::string_view properties, same_as, unlike;
  };
  const Case cases[] = {
      {"translate:30px 5px;rotate:90deg;scale:1.5 0.5;transform:translateX(8px)",
       "transform:translate(30px,5px) rotate(90deg) scale(1.5,0.5) translateX(8px)",
       "transform:translateX(8px) scale(1.5,0.5) rotate(90deg) translate(30px,5px)"},
      {"rotate:z 45deg;translate:20%", "transform:translate(8px) rotate(45deg)",
       "transform:rotate(45deg) translate(8px)"},
      {"scale:200% 100%;rotate:0 0 -1 30deg", "transform:rotate(-30deg) scale(2,1)",
       "transform:scale(2,1) rotate(-30deg)"},
      {"rotate:x 180deg", "transform:rotateX(180deg)", "transform:none"},
      {"translate:none;rotate:none;scale:none;transform:rotate(20deg)", "transform:rotate(20deg)",
       "transform:none"},
  };
  for (const Case& c : cases) {
    const paint::Picture drawn = box(c.properties);
    EXPECT_TRUE(drawn.rgba == box(c.same_as).rgba) << c.properties;
    EXPECT_FALSE(drawn.rgba == box(c.unlike).rgba) << c.properties;
  }
}

TEST_F(EffectsPageTest, ThreeDimensionalTransformsAreSeenThroughTheParentsPerspective) {
  // translateZ(400px) under perspective 800px doubles the box about the perspective origin (100, 50):
  // its 40 × 20 box at (80, 40) grows to 80 × 40 at (60, 30).
  std::string body =
      "<div style=\"perspective:800px;height:100px;display:flow-root\"><div id=\"near\" style=\"margin:40px "
      "0 0 80px;"
      "width:40px;height:20px;background:red;transform:translateZ(400px)\"></div></div>";
  auto p = draw(body);
  expect(p, {{{62, 32}, kRed}, {{137, 67}, kRed}, {{57, 50}, kWhite}, {{100, 72}, kWhite}});
  // Measure maps the box's corners the same way, dividing by w.
  auto page = prepare_page("<body style=\"margin:0\">" + body + "</body>");
  ASSERT_TRUE(page.has_value());
  auto measured = measure(*page, setup());
  ASSERT_TRUE(measured.has_value());
  for (const auto& box : measured->boxes) {
    if (box.id != "near") continue;
    const Transform& t = box.transform;
    for (auto [u, v, x, y] : {std::array<float, 4>{0, 0, 60, 30}, {40, 20, 140, 70}}) {
      float w = t.g * u + t.h * v + t.i;
      EXPECT_NEAR((t.a * u + t.c * v + t.e) / w, x, 1e-3) << u << "," << v;
      EXPECT_NEAR((t.b * u + t.d * v + t.f) / w, y, 1e-3) << u << "," << v;
    }
  }
  // Without a perspective translateZ moves nothing: the box stays where it was laid out.
  expect(draw("<div style=\"margin:40px 0 0 80px;width:40px;height:20px;background:red;"
              "transform:translateZ(400px)\"></div>"),
         {{{82, 42}, kRed}, {{117, 57}, kRed}, {{77, 50}, kWhite}, {{122, 50}, kWhite}});
}

TEST(MappedBoundsTest, CutsWhatIsBehindTheViewerBeforeTakingTheBounds) {
  const Transform turned{0, 1, -1, 0, 80, 30};  // a quarter turn, then moved
  auto b = mapped_bounds(turned, 0, 0, 40, 20);
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->x0, 60);
  EXPECT_FLOAT_EQ(b->y0, 30);
  EXPECT_FLOAT_EQ(b->x1, 80);
  EXPECT_FLOAT_EQ(b->y1, 70);
  // w = 1 + x/100: x = -100 is the viewer's plane.
  const Transform near{1, 0, 0, 1, 0, 0, 0.01f, 0, 1};
  auto front = mapped_bounds(near, 0, 0, 100, 10);
  ASSERT_TRUE(front);
  EXPECT_FLOAT_EQ(front->x1, 50);
  EXPECT_FLOAT_EQ(front->y1, 10);
  // Across the plane the kept part runs off towards the horizon on one side only; the corners behind
  // (which divided as they stand would land at x = 200) don't count.
  auto across = mapped_bounds(near, -200, 0, 100, 10);
  ASSERT_TRUE(across);
  EXPECT_LT(across->x0, -1e6);
  EXPECT_FLOAT_EQ(across->x1, 50);
  EXPECT_FALSE(mapped_bounds(near, -300, 0, -150, 10));
}

TEST_F(EffectsPageTest, AHiddenBackfaceIsLeftOutWithItsChildren) {
  struct Case {
    std::string_view transform, backface;
    bool drawn;
  };
  const Case cases[] = {
      {"rotateY(180deg)", "hidden", false},
      {"rotateY(180deg)", "visible", true},
      {"rotateY(80deg)", "hidden", true},
      {"rotateX(100deg)", "hidden", false},
      {"perspective(200px) rotateY(-120deg)", "hidden", false},
      {"rotateY(180deg) rotateX(180deg)", "hidden", true},
      {"scaleX(-1)", "hidden", true},  // a mirror in the plane turns no back to the viewer
  };
  for (const Case& c : cases) {
    auto p = draw(fmt::format(
        "<div "
        "style=\"margin:20px;width:100px;height:60px;background:red;transform:{};backface-visibility:{}\">"
        "<div style=\"width:100px;height:60px;background:blue\"></div></div>",
        c.transform, c.backface));
    expect(p, {{{70, 50}, c.drawn ? kBlue : kWhite}});
  }
}

TEST_F(EffectsPageTest, FiltersAndOpacityGroupTheBoxWithItsChildren) {
  auto p = draw(
      "<div style=\"width:40px;height:40px;background:red;filter:grayscale(1)\">"
      "<div style=\"width:20px;height:20px;background:blue\"></div></div>"
      "<div style=\"margin:-40px 0 0 100px;width:40px;height:40px;background:red;"
      "filter:invert(1);opacity:0.5\"></div>");
  // Luma of red .2126 → 54, of blue .0722 → 18; invert(red) = cyan at half opacity over white.
  expect(p, {{{30, 30}, {54, 54, 54, 255}}, {{10, 10}, {18, 18, 18, 255}}, {{120, 20}, {128, 255, 255, 255}}},
         1);
}

// The backdrop is what lies beneath within the border box, filtered and clipped to the corners; the
// box's own opacity fades it too, and the prefixed name is the same property.
TEST_F(EffectsPageTest, BackdropFiltersWorkOnWhatIsBeneath) {
  auto p = draw(
      "<div style=\"position:absolute;width:100px;height:50px;"
      "background:linear-gradient(to right,red 50%,blue 50%)\"></div>"
      "<div style=\"position:absolute;left:10px;top:10px;width:80px;height:30px;"
      "-webkit-backdrop-filter:invert(1)\"></div>"
      "<div style=\"position:absolute;left:110px;top:0;width:80px;height:50px;border-radius:20px;"
      "backdrop-filter:invert(1);opacity:.5\"></div>");
  expect(p,
         {{{20, 20}, {0, 255, 255, 255}},
          {{80, 20}, {255, 255, 0, 255}},
          {{5, 5}, {255, 0, 0, 255}},
          {{150, 25}, {128, 128, 128, 255}},
          {{111, 1}, {255, 255, 255, 255}}},
         1);
}

// Outlines are drawn outside the border box at their offset, over the later siblings the context
// paints (they come last); outline-style alone is a medium (3 px) line in the text's colour.
TEST_F(EffectsPageTest, OutlinesGoAroundTheBoxOverEverythingElse) {
  auto p = draw(
      "<div style=\"position:absolute;left:10px;top:10px;width:40px;height:40px;outline:4px solid blue;"
      "outline-offset:2px\"></div>"
      "<div style=\"position:absolute;left:54px;top:10px;width:30px;height:40px;background:red\"></div>"
      "<div style=\"position:absolute;left:110px;top:10px;width:40px;height:40px;color:lime;"
      "outline-style:solid\"></div>");
  expect(p, {{{4, 30}, {0, 0, 255, 255}},
             {{8, 30}, {255, 255, 255, 255}},
             {{3, 30}, {255, 255, 255, 255}},
             {{55, 30}, {0, 0, 255, 255}},
             {{58, 30}, {255, 0, 0, 255}},
             {{108, 30}, {0, 255, 0, 255}},
             {{106, 30}, {255, 255, 255, 255}}});
}

// A box that blends is put on what its stacking context painted beneath it; an isolated context (or
// any other) keeps its blending boxes off the page under it; background layers blend with the layers
// and the colour beneath them.
TEST_F(EffectsPageTest, BlendModesMixWithWhatIsBeneathInTheirContext) {
  auto p = draw(
      "<div style=\"position:absolute;width:200px;height:100px;background:#ff8000\"></div>"
      "<div style=\"position:absolute;left:0;width:40px;height:40px;background:#808080;"
      "mix-blend-mode:multiply\"></div>"
      "<div style=\"position:absolute;left:50px;width:40px;height:40px;isolation:isolate\">"
      "<div style=\"width:40px;height:40px;background:#808080;mix-blend-mode:multiply\"></div></div>"
      "<div style=\"position:absolute;left:100px;width:40px;height:40px;background-color:#ff0000;"
      "background-image:linear-gradient(#00ff00,#00ff00);background-blend-mode:screen\"></div>"
      "<div style=\"position:absolute;left:150px;width:40px;height:40px;background:#ffffff;"
      "mix-blend-mode:difference\"></div>");
  expect(p,
         {{{20, 20}, {128, 64, 0, 255}},
          {{70, 20}, {128, 128, 128, 255}},
          {{120, 20}, {255, 255, 0, 255}},
          {{170, 20}, {0, 127, 255, 255}}},
         1);
}

// clip-path's shapes in the border box clip the box and what is inside it; a shape that can't be read
// leaves the box whole.
TEST_F(EffectsPageTest, ClipPathsCutTheBoxToTheirShape) {
  auto p = draw(
      "<div style=\"position:absolute;width:40px;height:40px;background:red;clip-path:inset(5px 10px)\">"
      "<div style=\"width:80px;height:40px;background:blue\"></div></div>"
      "<div style=\"position:absolute;left:50px;width:40px;height:40px;background:red;"
      "clip-path:circle(10px at 30% 50%)\"></div>"
      "<div style=\"position:absolute;left:100px;width:40px;height:40px;background:red;"
      "clip-path:polygon(evenodd,0 0,100% 0,100% 100%,0 100%,25% 25%,75% 25%,75% 75%,25% 75%)\"></div>"
      "<div style=\"position:absolute;left:150px;width:40px;height:40px;background:red;"
      "clip-path:wobble(3px)\"></div>");
  expect(p, {{{20, 20}, {0, 0, 255, 255}},
             {{5, 20}, {255, 255, 255, 255}},
             {{20, 2}, {255, 255, 255, 255}},
             {{45, 20}, {255, 255, 255, 255}},
             {{62, 20}, {255, 0, 0, 255}},
             {{75, 20}, {255, 255, 255, 255}},
             {{120, 5}, {255, 0, 0, 255}},
             {{120, 20}, {255, 255, 255, 255}},
             {{152, 2}, {255, 0, 0, 255}}});
}

// Inline boxes that aren't atomic: their text moves with a relative offset and fades with their opacity,
// and a box broken over lines draws a part on each, its start edge only on the first (Ahem: 10 px squares).
TEST_F(EffectsPageTest, InlineBoxesPaintTheirTextInTheirLayerAndSliceAcrossLines) {
  auto p = draw(
      "<div style=\"line-height:10px\">A<span "
      "style=\"position:relative;left:20px;top:5px;color:blue\">X</span>"
      "<span style=\"opacity:0.5;color:blue;margin-left:30px\">X</span></div>"
      "<div style=\"width:30px;line-height:10px;margin-top:10px\"><span style=\"color:transparent;"
      "background:red;border-left:5px solid blue\">XX XX</span></div>");
  expect(p, {{{5, 5}, kBlack}, {{35, 10}, kBlue}, {{15, 5}, kWhite}, {{55, 5}, {128, 128, 255, 255}}}, 1);
  expect(p, {{{2, 25}, kBlue}, {{15, 25}, kRed}, {{2, 35}, kRed}, {{25, 35}, kWhite}});
  // Cloned, the second line's part has the start edge too, outside the text where layout put it.
  auto cloned = draw(
      "<div style=\"width:30px;line-height:10px;margin-left:10px\"><span style=\"color:transparent;"
      "background:red;border-left:5px solid blue;-webkit-box-decoration-break:clone\">XX XX</span></div>");
  expect(cloned, {{{12, 5}, kBlue}, {{7, 15}, kBlue}, {{12, 15}, kRed}});
}

TEST_F(EffectsPageTest, HostileEffectValuesStayBounded) {
  auto p = draw(
      "<div style=\"width:50px;height:50px;background:repeating-linear-gradient(red 0 0.0001px, blue 0 "
      "0.0002px) "
      "0 0/0.001px 0.001px;box-shadow:0 0 1e9px 1e9px red, inset 1e9px 1e9px 1e9px black;"
      "transform:scale(1e30) rotate(1e30deg) translate(1e30px);filter:blur(1e9px) drop-shadow(1e9px 0 1e9px "
      "red)\">"
      "<span style=\"text-shadow:0 0 1e9px red, 1e30px 1e30px blue\">x</span></div>");
  EXPECT_EQ(p.width, 200u);

  // 3D transforms nested deep, each holding a 2D one (so no layer knows its content's bounds), and maps
  // that divide by nothing or by huge numbers.
  std::string nested;
  for (int i = 0; i < 40; ++i)
    nested += "<div style=\"transform:rotateX(1deg) translateZ(1px) rotate(1deg)\">";
  nested += "x";
  for (int i = 0; i < 40; ++i) nested += "</div>";
  auto deep = draw(
      "<div style=\"perspective:0.0001px\">" + nested +
      "<div style=\"width:50px;height:50px;background:red;transform:matrix3d(1e30,0,0,1e30,0,1,0,0,0,0,1,0,"
      "0,0,0,0) translateZ(1e9px) perspective(1e-9px) rotate3d(0,0,0,45deg)\"></div></div>");
  EXPECT_EQ(deep.width, 200u);

  // Thousands of layers, shadows and filter functions: only the first few dozen are drawn.
  std::string layers, shadows, filters;
  for (int i = 0; i < 5000; ++i) {
    layers += (i ? ", " : "") + std::string("linear-gradient(red, blue)");
    shadows += (i ? ", " : "") + std::string("0 0 10px red");
    filters += " blur(1px)";
  }
  const std::string page = "<div style=\"width:200px;height:100px;background:" + layers +
                           ";box-shadow:" + shadows + ";text-shadow:" + shadows + ";filter:" + filters +
                           "\">text</div>";
  auto many = draw(page);
  EXPECT_EQ(many.width, 200u);
  // The work is bounded by what reaches the painter.
  page::KeptPage kept;
  auto drawn = page::display_list_from(kept, "<body style=\"margin:0;font:10px Ahem\">" + page + "</body>",
                                       {}, setup());
  ASSERT_TRUE(drawn.has_value()) << drawn.error();
  std::size_t gradients = 0, box_shadows = 0, text_shadows = 0, filter_ops = 0;
  for (const auto& item : drawn->list.items) {
    gradients += std::holds_alternative<paint::FillGradient>(item);
    box_shadows += std::holds_alternative<paint::DrawBoxShadow>(item);
    text_shadows += std::holds_alternative<paint::DrawBlurredGlyphs>(item);
    if (const auto* filter = std::get_if<paint::PushFilter>(&item)) filter_ops += filter->ops.size();
  }
  EXPECT_EQ(gradients, 32u);
  EXPECT_EQ(box_shadows, 32u);
  EXPECT_LE(text_shadows, 32u);
  EXPECT_EQ(filter_ops, 16u);
}

// url() layers are placed as pictures of their own size: the records carry the picture and its rect.
TEST(PictureLayersTest, AreSizedByThePicturesOwnSizeAndRepeated) {
  using css::PropertyId;
  using css::testing::typed_value;
  style::ComputedStyle s;
  s.background_repeat = *typed_value<css::BackgroundRepeatList>(PropertyId::background_repeat, "no-repeat");
  s.background_position = *typed_value<css::PositionList>(PropertyId::background_position, "center");
  page::BoxShapes shapes{
      {{0, 0, 200, 100}, {}}, {{0, 0, 200, 100}, {}}, {{0, 0, 200, 100}, {}}, {0, 0, 200, 100}};
  auto picture = std::make_shared<paint::Image>();
  picture->width = 50, picture->height = 25;
  auto sized_svg = std::make_shared<paint::Image>();  // a picture with no size of its own
  sized_svg->kind = paint::Image::Kind::svg;
  page::ImageLookup sizes = [&](const std::string& name) -> std::shared_ptr<const paint::Image> {
    if (name == "a.png") return picture;
    if (name == "other.svg") return sized_svg;
    return nullptr;
  };
  auto images = [&](const std::string& size, const std::string& repeat) {
    s.background_image = *typed_value<css::BackgroundImages>(PropertyId::background_image, "url(a.png)");
    s.background_size = *typed_value<css::BackgroundSizeList>(PropertyId::background_size, size);
    s.background_repeat = *typed_value<css::BackgroundRepeatList>(PropertyId::background_repeat, repeat);
    paint::DisplayList list;
    page::add_background(list, s, shapes, {}, true, sizes);
    std::vector<paint::Rect> rects;
    for (const auto& item : list.items) {
      if (const auto* image = std::get_if<paint::DrawImage>(&item)) {
        EXPECT_EQ(image->image, picture);
        rects.push_back(image->rect);
      }
    }
    return rects;
  };
  auto expect_rect = [](const paint::Rect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
  };
  auto contain = images("contain", "no-repeat");
  ASSERT_EQ(contain.size(), 1u);
  expect_rect(contain[0], 0, 0, 200, 100);
  auto cover = images("cover", "no-repeat");
  ASSERT_EQ(cover.size(), 1u);
  expect_rect(cover[0], 0, 0, 200, 100);
  auto natural = images("auto", "no-repeat");
  ASSERT_EQ(natural.size(), 1u);
  expect_rect(natural[0], 75, 37.5f, 50, 25);
  auto one_side = images("auto 50px", "no-repeat");
  ASSERT_EQ(one_side.size(), 1u);
  expect_rect(one_side[0], 50, 25, 100, 50);
  // Repeated from the centred tile both ways: 5 columns (one cut at each side) by 5 rows.
  EXPECT_EQ(images("auto", "repeat").size(), 25u);
  // A picture without a size of its own fills the area; one that isn't there draws nothing.
  s.background_image = *typed_value<css::BackgroundImages>(PropertyId::background_image, "url(other.svg)");
  s.background_size = *typed_value<css::BackgroundSizeList>(PropertyId::background_size, "auto");
  paint::DisplayList list;
  page::add_background(list, s, shapes, {}, true, sizes);
  ASSERT_EQ(list.items.size(), 3u);  // clip, picture, clip
  expect_rect(std::get<paint::DrawImage>(list.items[1]).rect, 0, 0, 200, 100);
  s.background_image = *typed_value<css::BackgroundImages>(PropertyId::background_image, "url(missing.png)");
  paint::DisplayList none;
  page::add_background(none, s, shapes, {}, true, sizes);
  EXPECT_TRUE(none.items.empty());
}

}  // namespace
}  // namespace htmldraw
