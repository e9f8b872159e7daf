// Pictures in pages: <img> by resource name and data: URL, inline <svg> with currentColor, their sizes
// (natural, from attributes, from the ratio) and object-fit, checked through measure() and pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <string>

#include <fmt/format.h>

#include "htmldraw/css/tests/test_support.h"
#include "htmldraw/page/images.h"
#include "htmldraw/page/page.h"

namespace htmldraw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A w × h PNG, all one colour.
Bytes solid_png(int w, int h, std::array<std::uint8_t, 4> rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = w, png.height = h, png.format = PNG_FORMAT_RGBA;
  Bytes pixels;
  for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string base64(const Bytes& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                      (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

class ImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_["assets/red.png"] = *paint::load_image(solid_png(40, 20, {255, 0, 0, 255}));
  }
  RenderSetup setup() { return {fonts_, Viewport{200, 100, 16, 1}, &resources_}; }

  std::map<std::string, ElementBox> boxes(const std::string& html) {
    auto page = prepare_page(html);
    EXPECT_TRUE(page) << page.error();
    auto measured = measure(*page, setup());
    EXPECT_TRUE(measured) << measured.error();
    std::map<std::string, ElementBox> out;
    for (auto& b : measured->boxes) {
      if (!b.id.empty()) out[b.id] = b;
    }
    return out;
  }

  paint::Picture draw(const std::string& html) {
    auto picture = render_html(html, {}, setup());
    EXPECT_TRUE(picture) << picture.error();
    return picture ? *picture : paint::Picture{};
  }

  static std::array<int, 4> pixel(const paint::Picture& p, int x, int y) {
    const auto* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return {px[0], px[1], px[2], px[3]};
  }

  text::FontCollection fonts_;
  Resources resources_;
};

TEST_F(ImagesTest, ReplacedElementsTakeTheirNaturalSizeAttributesAndRatio) {
  std::string svg_viewbox_only = R"(<svg id="fluid" viewBox="0 0 4 1"></svg>)";
  auto b = boxes(R"(<body style="margin:0;width:200px">
      <img id="natural" src="assets/red.png">
      <img id="attr" src="assets/red.png" width="80">
      <img id="css" src="assets/red.png" style="height:10px">
      <img id="missing" src="assets/nothing.png">
      <img id="data" src="data:image/png;base64,)" +
                 base64(solid_png(6, 3, {0, 0, 255, 255})) + R"(">
      <svg id="icon" width="24" height="12" viewBox="0 0 2 1"></svg>
      <div style="width:120px">)" +
                 svg_viewbox_only +
                 R"(</div>
      <img id="block" src="assets/red.png" style="display:block">
      </body>)");
  struct Case {
    const char* id;
    float width, height;
  };
  for (const Case& c : std::initializer_list<Case>{{"natural", 40, 20},
                                                   {"attr", 80, 40},
                                                   {"css", 20, 10},
                                                   {"missing", 0, 0},
                                                   {"data", 6, 3},
                                                   {"icon", 24, 12},
                                                   {"fluid", 120, 30},
                                                   {"block", 40, 20}}) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(b.count(c.id));
    EXPECT_FLOAT_EQ(b[c.id].width, c.width);
    EXPECT_FLOAT_EQ(b[c.id].height, c.height);
  }
}

// A percentage height the containing block resolves gives a picture its width through its ratio, inline or
// as a block, and an anonymous block round inline content is skipped for the containing block (CSS 2
// §10.1). The sizes are the browser's.
TEST_F(ImagesTest, APercentageHeightGivesThePictureItsWidthThroughItsRatio) {
  auto b = boxes(R"html(<body style="margin:0">
      <div style="height:200px"><img id="inline" src="assets/red.png" style="height:50%"></div>
      <div style="height:200px"><img id="block" src="assets/red.png" style="display:block;height:25%"></div>
      <div style="height:200px">text <img id="anonymous" src="assets/red.png" style="height:50%"><p>a block</p></div>
      <div><img id="auto" src="assets/red.png" style="height:50%"></div>
      </body>)html");
  struct Case {
    const char* id;
    float width, height;
  };
  for (const Case& c : {Case{"inline", 200, 100}, Case{"block", 100, 50}, Case{"anonymous", 200, 100},
                        Case{"auto", 40, 20}}) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(b.count(c.id));
    EXPECT_FLOAT_EQ(b[c.id].width, c.width);
    EXPECT_FLOAT_EQ(b[c.id].height, c.height);
  }
}

// An intrinsic keyword in a picture's min- or max- size is its natural size on that axis, and its ratio
// carries the limit to the other side (a 40 × 20 picture). The sizes are the browser's.
TEST_F(ImagesTest, IntrinsicKeywordsInMinAndMaxSizesAreThePicturesNaturalSizes) {
  auto b = boxes(R"html(<body style="margin:0">
      <img id="max-height" src="assets/red.png" style="display:block;height:60px;max-height:max-content">
      <img id="max-width" src="assets/red.png" style="display:block;width:160px;max-width:min-content">
      <img id="min-width" src="assets/red.png" style="display:block;width:10px;min-width:fit-content">
      <img id="inline" src="assets/red.png" style="height:60px;max-height:max-content">
      </body>)html");
  struct Case {
    const char* id;
    float width, height;
  };
  for (const Case& c : {Case{"max-height", 40, 20}, Case{"max-width", 40, 20}, Case{"min-width", 40, 20},
                        Case{"inline", 40, 20}}) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(b.count(c.id));
    EXPECT_FLOAT_EQ(b[c.id].width, c.width);
    EXPECT_FLOAT_EQ(b[c.id].height, c.height);
  }
}

// A picture sized by a percentage gives nothing to a min-content size: a grid column of 1fr and a flex item
// around it shrink as if it weren't there, and the picture then takes its percentage of what they got.
// The sizes are the browser's.
TEST_F(ImagesTest, PercentageSizedPicturesDontHoldTheirContainersOpen) {
  const std::string circle =
      "data:image/svg+xml;utf8,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E%3C/svg%3E";
  auto b = boxes(R"(<body style="margin:0">
      <div style="display:grid;grid-template-columns:repeat(3,1fr);gap:12px;width:400px">
        <img id="item" src=")" +
                 circle + R"(" style="width:50%"><div id="next"></div><div></div></div>
      <div style="display:flex;width:300px"><div id="holder"><img id="inner" src=")" +
                 circle + R"(" style="width:100%"></div><div style="flex:1;min-width:30px"></div></div>
      </body>)");
  struct Case {
    const char* id;
    float x, width;
  };
  for (const Case& c : std::initializer_list<Case>{{"item", 0, 376.0f / 6},
                                                   {"next", 376.0f / 3 + 12, 376.0f / 3},
                                                   {"holder", 0, 270},
                                                   {"inner", 0, 270}}) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(b.count(c.id));
    EXPECT_NEAR(b[c.id].transform.e, c.x, 0.02);
    EXPECT_NEAR(b[c.id].width, c.width, 0.02);
  }
}

TEST_F(ImagesTest, PicturesDrawWhereTheirBoxesAreAndObjectFitPlacesThem) {
  auto picture = draw(R"(<body style="margin:0;background:white">
      <img src="assets/red.png" style="display:block;width:40px;height:20px">
      <img src="assets/red.png" style="display:block;width:40px;height:40px;object-fit:contain">
      </body>)");
  EXPECT_EQ(pixel(picture, 20, 10), (std::array<int, 4>{255, 0, 0, 255}));      // the first, filling its box
  EXPECT_EQ(pixel(picture, 60, 10), (std::array<int, 4>{255, 255, 255, 255}));  // beside it
  // The second is 40 × 40 with a 40 × 20 picture centred: white bands above and below.
  EXPECT_EQ(pixel(picture, 20, 25), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(picture, 20, 40), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(picture, 20, 55), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST_F(ImagesTest, InlineSvgFollowsTheCssColourThroughCurrentColor) {
  auto picture = draw(R"html(<body style="margin:0;background:white;color:rgb(0,128,0)">
      <svg width="40" height="40" viewBox="0 0 10 10" style="display:block">
        <rect width="10" height="10" fill="currentColor"/></svg>
      <div style="color:rgb(0,0,255)"><svg width="40" height="40" style="display:block">
        <linearGradient id="g"><stop offset="0" stop-color="currentColor"/></linearGradient>
        <rect width="40" height="40" fill="url(#g)"/></svg></div>
      </body>)html");
  EXPECT_EQ(pixel(picture, 20, 20), (std::array<int, 4>{0, 128, 0, 255}));
  // linearGradient keeps its case through the HTML parser, so the gradient is found.
  EXPECT_EQ(pixel(picture, 20, 60), (std::array<int, 4>{0, 0, 255, 255}));
}

// The page's sheets reach the SVG's elements over their presentation attributes (a style attribute still
// wins), with colours the SVG renderer can't read handed over as sRGB.
TEST_F(ImagesTest, InlineSvgElementsTakeThePagesFillAndStroke) {
  auto picture = draw(R"html(<style>
        .chart rect { fill: color-mix(in srgb, var(--c) 50%, white); }
        .chart .own { fill: blue; }
        .chart line { stroke: rgb(0 128 0); stroke-width: 10; opacity: 0.5; }
      </style>
      <body style="margin:0;background:white;--c:rgb(255 0 0)">
      <svg class="chart" width="90" height="30" style="display:block">
        <rect width="30" height="30" fill="black"/>
        <rect class="own" x="30" width="30" height="30" style="fill: rgb(255 255 0)"/>
        <line x1="60" y1="15" x2="90" y2="15" stroke="black"/></svg>
      </body>)html");
  EXPECT_EQ(pixel(picture, 15, 15), (std::array<int, 4>{255, 128, 128, 255}));
  EXPECT_EQ(pixel(picture, 45, 15), (std::array<int, 4>{255, 255, 0, 255}));
  EXPECT_EQ(pixel(picture, 75, 15), (std::array<int, 4>{127, 191, 127, 255}));  // half of green on white
}

// What the page's sheets say of an svg's elements draws as the SVG's own attributes would: a transform about
// its origin in the viewBox (SVG elements' origin is 0 0 unless a rule says otherwise) or in the element's
// own box, a dash offset, a filter.
TEST_F(ImagesTest, InlineSvgElementsTakeThePagesTransformsDashesAndFilters) {
  const auto svg = [&](std::string_view sheet, std::string_view element) {
    return draw(fmt::format(R"html(<style>{}</style><body style="margin:0;background:white">
        <svg width="120" height="80" viewBox="0 0 60 40" style="display:block">{}</svg></body>)html",
                            sheet, element))
        .rgba;
  };
  struct Case {
    std::string_view sheet, element, same_as;
  };
  const Case cases[] = {
      {".t { transform: rotate(30deg) }",
       R"svg(<rect class="t" x="20" y="5" width="20" height="8" fill="red"/>)svg",
       R"svg(<rect transform="rotate(30)" x="20" y="5" width="20" height="8" fill="red"/>)svg"},
      {".t { transform: rotate(-90deg); transform-origin: 50% 50% }",
       R"svg(<circle class="t" cx="30" cy="20" r="12" fill="none" stroke="blue" stroke-width="4" stroke-dasharray="40 100"/>)svg",
       R"svg(<circle transform="rotate(-90 30 20)" cx="30" cy="20" r="12" fill="none" stroke="blue" stroke-width="4" stroke-dasharray="40 100"/>)svg"},
      {".t { transform: rotate(45deg); transform-origin: center; transform-box: fill-box }",
       R"svg(<g class="t"><rect x="40" y="10" width="10" height="20" fill="green"/></g>)svg",
       R"svg(<rect transform="rotate(45 45 20)" x="40" y="10" width="10" height="20" fill="green"/>)svg"},
      {".t { stroke-dashoffset: 6; stroke-miterlimit: 1 }",
       R"svg(<rect class="t" x="10" y="10" width="40" height="20" fill="none" stroke="black" stroke-width="4" stroke-dasharray="10"/>)svg",
       R"svg(<rect stroke-dashoffset="6" stroke-miterlimit="1" x="10" y="10" width="40" height="20" fill="none" stroke="black" stroke-width="4" stroke-dasharray="10"/>)svg"},
      {".t { filter: drop-shadow(2px 3px 1px rgb(0 0 255)) }",
       R"svg(<rect class="t" x="10" y="10" width="20" height="10" fill="red"/>)svg",
       R"svg(<rect style="filter: drop-shadow(2px 3px 1px rgb(0 0 255))" x="10" y="10" width="20" height="10" fill="red"/>)svg"},
  };
  const auto blank = svg("", "");
  for (const Case& c : cases) {
    const auto styled = svg(c.sheet, c.element);
    EXPECT_TRUE(styled == svg("", c.same_as)) << c.sheet;
    EXPECT_FALSE(styled == svg("", std::string(c.element))) << c.sheet << " changes nothing";
    EXPECT_FALSE(styled == blank) << c.sheet;
  }
}

// An svg's elements with an id are measured as getBoundingClientRect measures them: their geometry in page px
// (the viewBox scaled into the box, strokes left out); something drawn nowhere (a gradient) gets an empty
// box; a transformed one, which the SVG renderer can't bound as tightly as a browser, isn't listed.
TEST_F(ImagesTest, InlineSvgElementsWithAnIdAreMeasured) {
  auto b = boxes(R"html(<body style="margin:0">
      <div style="padding:10px 0 0 20px"><svg id="chart" width="200" height="100" viewBox="0 0 100 50">
        <linearGradient id="fade"><stop offset="0" stop-color="red"/></linearGradient>
        <rect id="bar" x="10" y="5" width="30" height="20" fill="url(#fade)"/>
        <g><circle id="dot" cx="70" cy="25" r="10" fill="none" stroke="blue" stroke-width="4"/></g>
        <rect id="turned" transform="rotate(20)" x="0" y="0" width="5" height="5"/>
        <g transform="translate(5 5)"><rect id="moved" width="5" height="5"/></g>
      </svg></div></body>)html");
  struct Case {
    const char* id;
    float x, y, width, height;
  };
  for (const Case& c :
       {Case{"bar", 40, 20, 60, 40}, Case{"dot", 140, 40, 40, 40}, Case{"fade", 0, 0, 0, 0}}) {
    ASSERT_TRUE(b.count(c.id)) << c.id;
    EXPECT_FLOAT_EQ(b[c.id].transform.e, c.x) << c.id;
    EXPECT_FLOAT_EQ(b[c.id].transform.f, c.y) << c.id;
    EXPECT_FLOAT_EQ(b[c.id].width, c.width) << c.id;
    EXPECT_FLOAT_EQ(b[c.id].height, c.height) << c.id;
  }
  EXPECT_FALSE(b.count("turned"));
  EXPECT_FALSE(b.count("moved"));
}

TEST(ObjectFit, PlacesThePictureAsCssSays) {
  const paint::Rect box{10, 10, 100, 50};
  struct Case {
    const char* name;
    style::ObjectFit fit;
    const char* position;
    paint::Rect want;
  };
  const Case cases[] = {
      {"fill", style::ObjectFit::fill, "", {10, 10, 100, 50}},
      {"contain", style::ObjectFit::contain, "", {47.5, 10, 25, 50}},
      {"cover", style::ObjectFit::cover, "", {10, -65, 100, 200}},
      {"none", style::ObjectFit::none, "", {50, 15, 20, 40}},
      {"scale-down never enlarges", style::ObjectFit::scale_down, "", {50, 15, 20, 40}},
      {"contain at left", style::ObjectFit::contain, "left", {10, 10, 25, 50}},
      {"contain at 100% 0", style::ObjectFit::contain, "100% 0", {85, 10, 25, 50}},
      {"none at top left", style::ObjectFit::none, "top left", {10, 10, 20, 40}},
      {"none at 5px 0", style::ObjectFit::none, "5px 0", {15, 10, 20, 40}},
      {"none at right 5px bottom 1em", style::ObjectFit::none, "right 5px bottom 1em", {85, 4, 20, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty position is the initial one, centred.
    auto position = css::testing::typed_value<css::Position>(css::PropertyId::object_position,
                                                             *c.position ? c.position : "50% 50%");
    ASSERT_TRUE(position);
    paint::Rect got = page::place_image(box, 20, 40, c.fit, style::position_value(*position, {}));
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
    EXPECT_FLOAT_EQ(got.width, c.want.width);
    EXPECT_FLOAT_EQ(got.height, c.want.height);
  }
}

TEST(DataUrl, DecodesBase64AndPercentFormsAndRefusesTheRest) {
  auto text = [](std::optional<Bytes> b) {
    return b ? std::string(b->begin(), b->end()) : std::string("<none>");
  };
  EXPECT_EQ(text(page::decode_data_url("data:text/plain;base64,aGVsbG8=")), "hello");
  EXPECT_EQ(text(page::decode_data_url("DATA:;BASE64,aGVsbG8")), "hello");
  EXPECT_EQ(text(page::decode_data_url("data:image/svg+xml,%3Csvg%3E")), "<svg>");
  EXPECT_EQ(text(page::decode_data_url("data:image/png;base64,a")), "<none>");
  EXPECT_EQ(text(page::decode_data_url("data:no comma")), "<none>");
  EXPECT_EQ(text(page::decode_data_url("https://example.invalid/a.png")), "<none>");
  EXPECT_EQ(page::find_image("https://example.invalid/a.png", nullptr), nullptr);
}

}  // namespace
}  // namespace htmldraw
