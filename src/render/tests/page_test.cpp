// Rendering a face's page and drawing it: the page limit, missing templates, style blocks, TV care,
// the JPEG and YUV frame, measuring, handed-over pictures and the template variables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "care/care.h"
#include "htmldraw/encode/jpeg.h"
#include "htmldraw/encode/png.h"
#include "render/canvas.h"
#include "render/image.h"
#include "render/page_too_big.h"
#include "render/tests/face_folder.h"

namespace kirova::render {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// A small canvas keeps the drawings quick; the pixel checks below are worked out for it. Its last
// pixel is (63, 35) and its RGBA data takes 9216 bytes.
constexpr std::uint32_t PAGE_WIDTH = 64;
constexpr std::uint32_t PAGE_HEIGHT = 36;

class PageTest : public testing::FacesFolder {
 protected:
  // Makes a face whose main.html is the given text and opens a canvas on it; `limits` turns on the
  // page size limit. A failure is recorded and an empty Canvas returned, because ASSERT can't be
  // used in a function that returns a value. Tests that hand their page straight to draw or layout
  // pass an empty template.
  Canvas canvas_of(std::string_view main_html, bool limits = false) {
    auto canvas =
        Canvas::create(make_face("page", main_html), fonts(), kit(), PAGE_WIDTH, PAGE_HEIGHT, limits);
    EXPECT_TRUE(canvas) << canvas.error().to_string();
    return canvas ? std::move(*canvas) : Canvas{};
  }

  // A template context with the single variable n, which the size tests use as a repeat count.
  static jinja::Value context_with(std::uint64_t n) {
    jinja::ValueMap fields;
    fields.insert("n", jinja::Value::from_u64(n));
    return jinja::Value::map(std::move(fields));
  }

  // Reads one RGBA pixel from rows stored top to bottom without gaps: (63, 35) on a 64 px wide
  // picture starts at (35 × 64 + 63) × 4 = 9212. Nothing checks the range, so x and y must lie
  // inside the picture.
  static std::array<std::uint8_t, 4> pixel(const htmldraw::paint::Picture& picture, std::uint32_t x,
                                           std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
    return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2], picture.rgba[at + 3]};
  }
};

constexpr std::uint64_t LIMIT = 1'048'576;

TEST_F(PageTest, AUserFacesPageMayHaveAMebibyteAndNoMore) {
  // The template writes n letters and nothing else, so n is the exact size of the page in bytes.
  const Canvas user = canvas_of("{{ 'x' * n }}", true);
  auto at_limit = user.render_page("main.html", context_with(LIMIT));
  ASSERT_TRUE(at_limit) << at_limit.error().to_string();
  EXPECT_EQ(at_limit->size(), LIMIT);

  auto over = user.render_page("main.html", context_with(LIMIT + 1));
  ASSERT_FALSE(over);
  // Both figures read 1024 KB because the one byte too many is lost in whole kilobytes: 1048577 /
  // 1024 gives 1024.
  EXPECT_EQ(over.error().to_string(), "main.html: the page is 1024 KB; the most is 1024 KB");
  // The tag tells this error from others without reading its text.
  EXPECT_EQ(over.error().tag(), PageTooBig::TAG);

  // The same template without limits may go past the mebibyte, so the limit comes from the
  // canvas's setting and not from the renderer as such.
  const Canvas app = canvas_of("{{ 'x' * n }}");
  auto two_mb = app.render_page("main.html", context_with(2 * LIMIT));
  ASSERT_TRUE(two_mb) << two_mb.error().to_string();
  EXPECT_EQ(two_mb->size(), 2 * LIMIT);
}

TEST_F(PageTest, RenderErrorsNameTheFaceOrComeFromTheEngine) {
  const Canvas canvas = canvas_of("{{ 3 | ago('extra') }}");
  // A missing template gets a message of the canvas's own, naming the folder and the template,
  // with the cause behind it: two links in the chain.
  auto missing = canvas.render_page("styles/gone.html", context_with(0));
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().to_string(), StartsWith(canvas.folder.string() + " has no styles/gone.html: "));
  EXPECT_EQ(missing.error().chain().size(), 2u);

  // The template exists, but its call of ago with an extra argument fails while rendering. That
  // error comes through unwrapped, with one link, and already names main.html.
  auto failing = canvas.render_page("main.html", context_with(0));
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().chain().size(), 1u);
  EXPECT_THAT(failing.error().to_string(), HasSubstr("main.html"));
}

TEST_F(PageTest, AStyleBlockWithAttributesStylesTheWholePage) {
  const Canvas canvas = canvas_of("");
  // The block counts although its media attribute says print. The far corner is checked because a
  // background on html has to cover the whole canvas, not just the paragraph.
  auto styled = canvas.draw("<style media=\"print\">html{background:#ff0000}</style><p>x</p>", {}, {});
  ASSERT_TRUE(styled) << styled.error().to_string();
  EXPECT_EQ(styled->width, PAGE_WIDTH);
  EXPECT_EQ(styled->height, PAGE_HEIGHT);
  EXPECT_EQ(styled->rgba.size(), std::size_t{PAGE_WIDTH} * PAGE_HEIGHT * 4);
  EXPECT_EQ(pixel(*styled, PAGE_WIDTH - 1, PAGE_HEIGHT - 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  // The blocks are joined with nothing between them: a comment left open at the end of the first
  // swallows the start of the second.
  auto joined = canvas.draw(
      "<style>html{background:#ff0000}/*</style><p>x</p><style>html{background:#00ff00}*/"
      "p{color:#0000ff}</style>",
      {}, {});
  ASSERT_TRUE(joined) << joined.error().to_string();
  // Once joined, the green rule sits inside the comment and the red one stands. Read block by
  // block, the green rule would come last and win.
  EXPECT_EQ(pixel(*joined, PAGE_WIDTH - 1, PAGE_HEIGHT - 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(PageTest, CareShiftsOrDimsAndNoCareLeavesThePictureAlone) {
  const Canvas canvas = canvas_of("");
  const std::string page =
      "<style>html{background:#204080}</style><div style=\"position:absolute;left:10px;top:10px;"
      "width:20px;height:10px;background:#f0e0d0\"></div>";
  // The reference picture, drawn with default care. The box covers x 10 to 29 and y 10 to 19.
  auto plain = canvas.draw(page, {}, {});
  ASSERT_TRUE(plain) << plain.error().to_string();

  // One care that only shifts, by a pixel right and a pixel up, and one that only dims, so that
  // each effect is tested by itself.
  for (const care::CareFrame& care : {care::CareFrame{1, -1, 100}, care::CareFrame{0, 0, 70}}) {
    auto cared = canvas.draw(page, care, {});
    ASSERT_TRUE(cared) << cared.error().to_string();
    htmldraw::paint::Picture expected = *plain;
    // The expected picture is the plain one with care applied afterwards, so drawing under care
    // must equal care applied to a finished drawing.
    ASSERT_TRUE(care::apply(care, expected.rgba, expected.width, expected.height));
    EXPECT_EQ(cared->rgba, expected.rgba);
    // Without this the test would also pass if care did nothing in either place.
    EXPECT_NE(cared->rgba, plain->rgba);
  }
  auto shifted = canvas.draw(page, {1, -1, 100}, {});
  ASSERT_TRUE(shifted);
  // (10, 10) is the box's top left pixel. In the plain picture (11, 9) lies just above the box and
  // shows the background, so the two match only if the box has moved.
  EXPECT_EQ(pixel(*shifted, 11, 9), pixel(*plain, 10, 10));  // moved, not dimmed

  auto untouched = canvas.draw(page, {0, 0, 100}, {});
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->rgba, plain->rgba);
}

TEST_F(PageTest, AFrameCarriesTheJpegAndTheYuvPicture) {
  const Canvas canvas = canvas_of("");
  const std::string page = "<style>html{background:#336699}</style><p>frame</p>";
  auto frame = canvas.draw_frame(page, {}, {});
  ASSERT_TRUE(frame) << frame.error().to_string();
  // The same page drawn as plain pixels, then encoded and converted here by hand, gives the bytes
  // the frame must carry.
  auto picture = canvas.draw(page, {}, {});
  ASSERT_TRUE(picture);
  // A restart interval a row of MCUs, so that later frames re-encode only the rows that changed.
  auto jpeg = htmldraw::encode::encode_row_jpeg(picture->rgba, PAGE_WIDTH, PAGE_HEIGHT, 88);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(frame->jpeg, jpeg->bytes);
  auto yuv = video::rgba_to_i420({}, picture->rgba, PAGE_WIDTH, PAGE_HEIGHT);
  ASSERT_TRUE(yuv);
  EXPECT_EQ(frame->yuv->width, PAGE_WIDTH);
  EXPECT_EQ(frame->yuv->height, PAGE_HEIGHT);
  EXPECT_EQ(frame->yuv->bytes, yuv->yuv->bytes);
}

TEST_F(PageTest, MeasuringFindsTheBoxesAndHandedImagesAreResources) {
  // Made without canvas_of so that the asset is in the folder before the canvas is created.
  const fs::path face = make_face("page", "");
  auto png = htmldraw::encode::encode_png(std::vector<std::uint8_t>(2 * 2 * 4, 0xff), 2, 2);
  ASSERT_TRUE(png);
  FacesFolder::write(face / "assets" / "dot.png", std::string(png->begin(), png->end()));
  auto canvas = Canvas::create(face, fonts(), kit(), PAGE_WIDTH, PAGE_HEIGHT, false);
  ASSERT_TRUE(canvas) << canvas.error().to_string();

  auto handed = check_image(*png);
  ASSERT_TRUE(handed) << handed.error().to_string();
  const HandedImages images{{"photo", *handed}};
  // The page shows no picture, yet both must be among its resources: the face's asset under its
  // path, and the handed one under its key with "images/" in front.
  auto prepared = canvas->layout("<style>p{margin:0}</style><p>x</p>", images);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  std::vector<std::string> names;
  for (const auto& [name, image] : prepared->resources) names.push_back(name);
  // ElementsAre wants exactly these names in this order, so a further resource would fail the test
  // too.
  EXPECT_THAT(names, ElementsAre("assets/dot.png", "images/photo"));
  EXPECT_EQ(prepared->resources.at("images/photo"), handed->image);
  EXPECT_EQ(prepared->viewport.width, PAGE_WIDTH);
  EXPECT_EQ(prepared->viewport.root_font_size, 16);
  EXPECT_EQ(prepared->fonts, canvas->shared->fonts);

  // The img points at a picture nobody handed over; measuring has to succeed all the same.
  auto measured = canvas->measure(
      "<style>#box{width:30px;height:12px}</style><div id=\"box\"></div><img id=\"missing\" "
      "src=\"images/nothing\">",
      images);
  ASSERT_TRUE(measured) << measured.error().to_string();
  const auto box = std::find_if(measured->boxes.begin(), measured->boxes.end(),
                                [](const htmldraw::ElementBox& b) { return b.id == "box"; });
  // Has to stop the test when the box isn't found, as the lines below dereference the iterator.
  ASSERT_NE(box, measured->boxes.end());
  EXPECT_EQ(box->width, 30);
  EXPECT_EQ(box->height, 12);
}

TEST_F(PageTest, APreparedPageDrawsAndMeasuresAsItsText) {
  const Canvas canvas = canvas_of("");
  const std::string page =
      "<style>html{background:#204080;color:#fff;font-family:Inter;font-size:12px}</style>"
      "<p id=\"t\" style=\"margin:4px\">drawn</p>";
  // Laid out once and then used for two drawings and a measurement, so none of them may change or
  // use up the prepared page.
  auto prepared = canvas.layout(page, {});
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  for (const care::CareFrame& care : {care::CareFrame{}, care::CareFrame{1, -1, 70}}) {
    auto from_text = canvas.draw(page, care, {});
    auto from_prepared = canvas.draw(*prepared, care);
    ASSERT_TRUE(from_text && from_prepared);
    EXPECT_EQ(from_prepared->rgba, from_text->rgba);
  }
  auto measured = canvas.measure(*prepared);
  auto measured_text = canvas.measure(page, {});
  ASSERT_TRUE(measured && measured_text);
  // The loop indexes both lists by the first one's size, so unequal sizes must end the test here.
  ASSERT_EQ(measured->boxes.size(), measured_text->boxes.size());
  for (std::size_t i = 0; i < measured->boxes.size(); ++i) {
    EXPECT_EQ(measured->boxes[i].id, measured_text->boxes[i].id);
    EXPECT_EQ(measured->boxes[i].width, measured_text->boxes[i].width);
    EXPECT_EQ(measured->boxes[i].text_runs.size(), measured_text->boxes[i].text_runs.size());
  }
  // A deadline already past stops either.
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // The same prepared page drew and measured without error above, so the deadline alone makes
  // these calls fail.
  EXPECT_FALSE(canvas.draw(*prepared, {}, past));
  EXPECT_FALSE(canvas.measure(*prepared, past));
}

TEST_F(PageTest, PicturesDrawAtTheirLaidOutSize) {
  const fs::path face = make_face("page", "");
  // An intrinsic size of 100000 px a side: drawn into 20 px, never allocated at its own size.
  FacesFolder::write(face / "assets" / "huge.svg",
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\" "
                     "viewBox=\"0 0 2 2\"><rect width=\"2\" height=\"2\" fill=\"#ff0000\"/></svg>");
  auto canvas = Canvas::create(face, fonts(), kit(), PAGE_WIDTH, PAGE_HEIGHT, false);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  auto png = htmldraw::encode::encode_png(std::vector<std::uint8_t>(2 * 2 * 4, 0xff), 2, 2);
  ASSERT_TRUE(png);
  auto handed = check_image(*png);
  ASSERT_TRUE(handed) << handed.error().to_string();

  // The pictures are blocks and stack in 20 px squares: the SVG at y 0 to 19, the photo from 20,
  // the absent one from 40, below the 36 px canvas. The absent one therefore only has to leave the
  // drawing unharmed.
  auto picture = canvas->draw(
      "<style>html{background:#000000}body{margin:0}img{display:block;width:20px;height:20px}</style>"
      "<img src=\"assets/huge.svg\"><img src=\"images/photo\"><img src=\"images/absent\">",
      {}, {{"photo", *handed}});
  ASSERT_TRUE(picture) << picture.error().to_string();
  EXPECT_EQ(pixel(*picture, 10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // To the right of the 20 px wide SVG the page's black shows: the picture keeps to its laid-out
  // box.
  EXPECT_EQ(pixel(*picture, 25, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*picture, 10, 30), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(PageTest, TemplateVariablesOfAFaceThatImportsTheKit) {
  // The template uses one variable as an argument to a kit macro and one directly; both must be
  // found.
  const Canvas canvas = canvas_of(
      "{% import 'kit/v1.html' as kit %}{{ kit.card(options.weather_mark) }}{{ data.weather.temp }}");
  // Variables are grouped by template and given as dotted paths, with data before options although
  // the page uses them the other way round. The kit has an entry with no variables, and the
  // imported name `kit` isn't counted as one.
  EXPECT_THAT(canvas.template_variables(),
              ElementsAre(Pair("kit/v1.html", ElementsAre()),
                          Pair("main.html", ElementsAre("data.weather.temp", "options.weather_mark"))));
}

}  // namespace
}  // namespace kirova::render
