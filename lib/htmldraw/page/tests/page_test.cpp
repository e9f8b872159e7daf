// The whole pipeline on small pages: pixels where the boxes are, the same pixels every time, measured
// boxes and text runs, and bad input (deep nesting) that must not bring it down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../text/tests/font_files.h"
#include "htmldraw/css/parse_cache.h"
#include "htmldraw/page/page.h"

namespace htmldraw {
namespace {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ahem = text::testing::ahem_path();
    if (!std::filesystem::exists(ahem)) GTEST_SKIP() << "no Ahem test font at " << ahem;
    ASSERT_TRUE(fonts_.add(text::testing::read_bytes(ahem)).has_value());
  }

  RenderSetup setup(std::uint32_t width, std::uint32_t height) {
    Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    return {fonts_, viewport, nullptr};
  }

  text::FontCollection fonts_;
};

std::array<int, 4> pixel(const paint::Picture& p, std::uint32_t x, std::uint32_t y) {
  const auto* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return {px[0], px[1], px[2], px[3]};
}

TEST_F(PageTest, PaintsCanvasBackgroundBorderAndBackgroundWhereTheBoxesAre) {
  const char* html =
      "<body style=\"margin:0;padding:20px 0 0 10px;background:#102030\">"
      "<div style=\"width:30px;height:40px;background:rgb(255,0,0);border:5px solid "
      "rgb(0,255,0)\"></div></body>";
  auto picture = render_html(html, {}, setup(200, 100));
  ASSERT_TRUE(picture.has_value()) << picture.error();
  ASSERT_EQ(picture->rgba.size(), 200u * 100u * 4u);
  EXPECT_EQ(pixel(*picture, 0, 0), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));     // canvas, from body
  EXPECT_EQ(pixel(*picture, 199, 99), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));  // the whole canvas
  EXPECT_EQ(pixel(*picture, 12, 22), (std::array<int, 4>{0, 255, 0, 255}));          // border
  EXPECT_EQ(pixel(*picture, 30, 45), (std::array<int, 4>{255, 0, 0, 255}));          // padding box
  EXPECT_EQ(pixel(*picture, 60, 45), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));   // right of the box

  auto again = render_html(html, {}, setup(200, 100));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->rgba, picture->rgba);
}

TEST_F(PageTest, OverflowHiddenClipsChildrenToThePaddingBox) {
  const char* html =
      "<body style=\"margin:0;background:white\">"
      "<div style=\"width:40px;height:40px;overflow:hidden;border-radius:20px\">"
      "<div style=\"width:100px;height:100px;background:rgb(0,0,255)\"></div></div></body>";
  auto picture = render_html(html, {}, setup(120, 120));
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(pixel(*picture, 20, 20), (std::array<int, 4>{0, 0, 255, 255}));      // inside the clip
  EXPECT_EQ(pixel(*picture, 60, 60), (std::array<int, 4>{255, 255, 255, 255}));  // past the clip's edge
  EXPECT_EQ(pixel(*picture, 1, 1), (std::array<int, 4>{255, 255, 255, 255}));  // cut off by the round corner
}

TEST_F(PageTest, AbsurdLengthsNeitherCrashNorHang) {
  const char* html =
      "<body style=\"margin:-1e30px\"><div style=\"display:flex;width:1e30px;gap:1e38px;padding:1e30%\">"
      "<div style=\"flex:1e30 1e30 1e30px;min-width:1e38px;max-width:-1px\">x</div>"
      "<div style=\"flex-basis:calc(100% * 1e30);margin:auto\">y</div></div>"
      "<div style=\"font-size:1e9px;line-height:1e20;letter-spacing:1e30px\">huge text</div>"
      "<div style=\"display:flex;flex-direction:column;flex-wrap:wrap;height:1e-30px\">"
      "<div style=\"height:1e30px\"></div><div style=\"aspect-ratio:1e-30;width:100px\"></div></div></body>";
  auto page = prepare_page(html, "div { border: 1e30px solid red } }}} @media (");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_TRUE(measure(*page, setup(100, 100)).has_value());
  auto picture = render(*page, setup(100, 100));
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(picture->rgba.size(), 100u * 100u * 4u);
}

TEST_F(PageTest, AMegabyteOfTextLaysOutIntoLines) {
  std::string html = "<body style=\"margin:0;font:10px/1 Ahem\"><p id=\"p\" style=\"margin:0\">";
  while (html.size() < 1024 * 1024) html += "word ";
  html += "</p></body>";
  auto page = prepare_page(html);
  ASSERT_TRUE(page.has_value()) << page.error();
  auto measured = measure(*page, setup(1000, 100));
  ASSERT_TRUE(measured.has_value()) << measured.error();
  const ElementBox* p = nullptr;
  for (const auto& box : measured->boxes) {
    if (box.id == "p") p = &box;
  }
  ASSERT_NE(p, nullptr);
  // 20 words of 50 px a line (the space after the last one hangs), 10 px a line.
  std::size_t words = (html.size() - 60) / 5;
  EXPECT_NEAR(p->height, 10.0 * static_cast<double>((words + 19) / 20), 10.0);
  EXPECT_EQ(p->text_runs.front().text.size(), 20u * 5u - 1u);
}

TEST_F(PageTest, MeasuresBoxesAndTextRunsWithoutDrawing) {
  auto page = prepare_page(
      "<body style=\"margin:0;font:10px/1 Ahem\">"
      "<div id=\"row\" style=\"display:flex;gap:5px;padding-left:3px\">"
      "<div id=\"a\" style=\"width:20px;height:10px\"></div>"
      "<span id=\"b\" style=\"text-transform:uppercase\">ab   cd</span>"
      "<script>ignored()</script><div id=\"hidden\" style=\"display:none\"><p id=\"inner\">x</p></div>"
      "<div id=\"contents\" style=\"display:contents\"><i id=\"kept\">y</i></div>"
      "</div></body>",
      "#row { margin-top: 7px }");
  ASSERT_TRUE(page.has_value()) << page.error();
  auto measured = measure(*page, setup(300, 100));
  ASSERT_TRUE(measured.has_value()) << measured.error();

  std::map<std::string, const ElementBox*> by_id;
  std::vector<std::string> order;
  for (const auto& box : measured->boxes) {
    if (!box.id.empty()) by_id[box.id] = &box;
    if (!box.id.empty()) order.push_back(box.id);
  }
  // Elements without a box measure as empty boxes at the origin, in document order with the rest.
  EXPECT_EQ(order, (std::vector<std::string>{"row", "a", "b", "hidden", "inner", "contents", "kept"}));
  for (const char* id : {"hidden", "inner", "contents"}) {
    ASSERT_TRUE(by_id.count(id)) << id;
    EXPECT_EQ(by_id[id]->width, 0) << id;
    EXPECT_EQ(by_id[id]->height, 0) << id;
    EXPECT_EQ(by_id[id]->transform.e, 0) << id;
    EXPECT_EQ(by_id[id]->transform.f, 0) << id;
    EXPECT_TRUE(by_id[id]->text_runs.empty()) << id;
  }
  ASSERT_TRUE(by_id.count("kept"));
  EXPECT_GT(by_id["kept"]->width, 0);
  ASSERT_EQ(by_id["kept"]->text_runs.size(), 1u);
  // A run's container index still names the element that holds its line after the reordering.
  EXPECT_EQ(measured->boxes[by_id["kept"]->text_runs[0].container].id, "kept");
  ASSERT_TRUE(by_id.count("row") && by_id.count("a") && by_id.count("b"));
  EXPECT_EQ(by_id["row"]->transform.f, 7);  // the extra sheet applies
  EXPECT_EQ(by_id["row"]->width, 300);
  EXPECT_EQ(by_id["a"]->transform.e, 3);
  EXPECT_EQ(by_id["b"]->transform.e, 28);
  EXPECT_EQ(by_id["b"]->width, 50);
  ASSERT_EQ(by_id["b"]->text_runs.size(), 1u);
  const auto& run = by_id["b"]->text_runs.front();
  EXPECT_EQ(run.text, "AB CD");
  EXPECT_EQ(run.x, 28);
  EXPECT_EQ(run.y, 7);
  EXPECT_EQ(run.width, 50);
  EXPECT_EQ(run.height, 10);
}

TEST_F(PageTest, DeepNestingIsReportedAndStillDraws) {
  std::string html = "<body style=\"margin:0;background:rgb(0,0,255)\">";
  for (int i = 0; i < 5000; ++i)
    html += "<div>";  // deeper than layout goes; the HTML parser slows down far beyond
  html += "deep";
  html += "</body>";
  auto page = prepare_page(html);
  ASSERT_TRUE(page.has_value()) << page.error();
  auto measured = measure(*page, setup(64, 64));
  ASSERT_TRUE(measured.has_value()) << measured.error();
  EXPECT_FALSE(measured->warnings.empty());
  auto picture = render(*page, setup(64, 64));
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(pixel(*picture, 32, 32), (std::array<int, 4>{0, 0, 255, 255}));
}

// Tailwind classes in tw attributes lay boxes out as their CSS would.
const ElementBox* box_with_id(const Measurement& m, std::string_view id) {
  for (const ElementBox& b : m.boxes) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// Each container holds a span and the next container, all baseline-aligned: the spans of two sizes share
// one baseline across every level. Measuring each level's subtree once per level above it never finished.
TEST_F(PageTest, NestedBaselineAlignedFlexContainersLayOutAtDepth) {
  constexpr int kDepth = 60;
  std::string html = "<body style=\"margin:0;font:10px/1 Ahem\">";
  for (int i = 0; i < kDepth; ++i) {
    html += "<div style=\"display:flex;align-items:baseline\"><span id=s" + std::to_string(i) +
            " style=\"font-size:" + (i % 2 ? "20px" : "10px") + "\">a</span>";
  }
  for (int i = 0; i < kDepth; ++i) html += "</div>";
  auto page = prepare_page(html + "</body>");
  ASSERT_TRUE(page.has_value()) << page.error();
  auto measured = measure(*page, setup(2000, 100));
  ASSERT_TRUE(measured.has_value()) << measured.error();
  double x = 0;
  for (int i = 0; i < kDepth; ++i) {
    const ElementBox* span = box_with_id(*measured, "s" + std::to_string(i));
    ASSERT_NE(span, nullptr) << i;
    double size = i % 2 ? 20 : 10;
    EXPECT_EQ(span->transform.e, x) << i;
    // Ahem's ascent is 0.8em: the big spans' tops are at 0, the small ones 8px lower.
    EXPECT_EQ(span->transform.f, 16 - 0.8 * size) << i;
    EXPECT_EQ(span->width, size) << i;
    x += size;
  }
}

TEST_F(PageTest, TailwindClassesSizeAndPlaceBoxes) {
  auto page = prepare_page(
      // No preflight sheet: boxes are content-box unless a class says otherwise.
      R"(<body tw="m-0"><div id="row" tw="flex gap-4 p-2 w-[200px]">)"
      R"(<div id="fixed" tw="w-10 h-6 shrink-0"></div><div id="grow" tw="grow h-8"></div></div>)"
      R"(<div id="half" tw="w-1/2 h-[37px] border-4 box-border -mt-2" style="height: 41px"></div>)"
      R"(<div id="gone" tw="hidden"></div><div id="unknown" tw="not-a-class h-3"></div></body>)");
  ASSERT_TRUE(page.has_value()) << page.error();
  auto measured = measure(*page, setup(400, 300));
  ASSERT_TRUE(measured.has_value()) << measured.error();

  struct Expected {
    std::string_view id;
    float x, y, width, height;
  };
  for (const Expected& e :
       {Expected{"row", 0, 0, 216, 48}, Expected{"fixed", 8, 8, 40, 24}, Expected{"grow", 64, 8, 144, 32},
        Expected{"half", 0, 40, 200, 41}, Expected{"unknown", 0, 81, 400, 12}}) {
    const ElementBox* b = box_with_id(*measured, e.id);
    ASSERT_NE(b, nullptr) << e.id;
    EXPECT_EQ(b->transform.e, e.x) << e.id;
    EXPECT_EQ(b->transform.f, e.y) << e.id;
    EXPECT_EQ(b->width, e.width) << e.id;
    EXPECT_EQ(b->height, e.height) << e.id;
  }
  // `hidden` is display: none: an empty box, as the browser measures it.
  const ElementBox* gone = box_with_id(*measured, "gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->width, 0);
  EXPECT_EQ(gone->height, 0);
}

TEST_F(PageTest, TailwindSpaceClassesSetMarginsBetweenVisibleChildren) {
  auto page = prepare_page(
      R"(<body tw="m-0"><div tw="space-y-4"><div id="a" tw="h-4"></div><div hidden></div>)"
      R"(<div id="b" tw="h-4 mt-0"></div><div id="c" tw="h-4" style="margin-top: 1px"></div></div>)"
      R"(<div tw="flex space-x-2 space-x-reverse"><div id="x" tw="w-4 h-4"></div>)"
      R"(<div id="y" tw="w-4 h-4"></div></div></body>)");
  ASSERT_TRUE(page.has_value()) << page.error();
  auto measured = measure(*page, setup(400, 300));
  ASSERT_TRUE(measured.has_value()) << measured.error();
  // b gets the spacing though its own class says mt-0 (Tailwind's child rule is the more specific), and the
  // hidden sibling before it takes none; for c the style attribute beats both.
  EXPECT_EQ(box_with_id(*measured, "a")->transform.f, 0);
  EXPECT_EQ(box_with_id(*measured, "b")->transform.f, 32);
  EXPECT_EQ(box_with_id(*measured, "c")->transform.f, 49);
  // Reversed: the margin goes on the right of each later child, so the first moves nothing.
  EXPECT_EQ(box_with_id(*measured, "x")->transform.e, 0);
  EXPECT_EQ(box_with_id(*measured, "y")->transform.e, 16);
  EXPECT_EQ(box_with_id(*measured, "y")->transform.f, 65);
}

// Style parses kept from earlier pages: the pictures are those of pages drawn cold, also when a sheet,
// a style attribute or a tw attribute changed between them.
TEST_F(PageTest, PagesDrawnWithKeptStyleParsesAreThoseDrawnCold) {
  auto html = [](std::string_view style, std::string_view tw) {
    return "<style>.box { width: 40px; height: 30px; background: var(--fill) }</style>"
           "<div tw=\"flex space-x-2 " +
           std::string(tw) + "\"><div class=\"box\" style=\"" + std::string(style) +
           "\"></div><div class=\"box\" style=\"" + std::string(style) +
           "\"></div><p style=\"font: 10px Ahem; color: #050\">Xp</p></div>";
  };
  struct Case {
    const char* what;
    std::string html, css;
  };
  const std::string sheet = ":root { --fill: rgb(200, 0, 0) } body { margin: 4px }";
  const std::vector<Case> cases = {
      {"the first page", html("border-top: 3px solid blue", "p-2 bg-white"), sheet},
      {"the same again", html("border-top: 3px solid blue", "p-2 bg-white"), sheet},
      {"another sheet", html("border-top: 3px solid blue", "p-2 bg-white"),
       ":root { --fill: rgb(0, 0, 200) }"},
      {"another style attribute", html("border-top: 5px solid blue", "p-2 bg-white"), sheet},
      {"another tw attribute", html("border-top: 3px solid blue", "p-3 bg-white"), sheet},
      {"the first page again", html("border-top: 3px solid blue", "p-2 bg-white"), sheet},
  };
  css::ParseCache kept;
  auto drawn = [&](const std::string& page, const std::string& css, css::ParseCache* parsed) {
    RenderSetup with = setup(200, 120);
    with.parse_cache = parsed;
    auto picture = render_html(page, css, with);
    EXPECT_TRUE(picture.has_value());
    return picture ? picture->rgba : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> first = drawn(cases[0].html, cases[0].css, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> cold = drawn(c.html, c.css, nullptr);
    EXPECT_TRUE(drawn(c.html, c.css, &kept) == cold);
    if (c.html != cases[0].html || c.css != cases[0].css) {
      EXPECT_TRUE(cold != first) << "the case should change the picture";
    }
  }
}

}  // namespace
}  // namespace htmldraw
