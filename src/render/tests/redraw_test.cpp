// A frame drawn from the last one: sequences of pages drawn over the kept picture must give, byte for
// byte, the pixels, YUV and JPEG of drawing each page whole, with only a part of the canvas repainted.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "htmldraw/encode/png.h"
#include "htmldraw/page/pipeline.h"
#include "htmldraw/paint/redraw.h"
#include "render/canvas.h"
#include "render/last_frame.h"
#include "render/tests/face_folder.h"

namespace kirova::render {
namespace {

constexpr std::uint32_t FRAME_WIDTH = 480;
constexpr std::uint32_t FRAME_HEIGHT = 270;

// The page's style, then `body`: a dark page with a glow, as a dashboard face draws it.
std::string page(const std::string& body) {
  return "<style>body{margin:0;font-family:Inter;font-size:14px;color:#eef;"
         "background:radial-gradient(circle at 30% 20%,#345 0,#123 60%,#012 100%)}"
         ".row{display:flex;gap:6px;padding:8px}.card{padding:6px;border-radius:8px;background:#234}"
         "</style>" +
         body;
}

// The kept pixels as straight RGBA, as raster gives them.
std::vector<std::uint8_t> straight(const htmldraw::paint::KeptPicture& kept) {
  std::vector<std::uint8_t> rgba(std::size_t{kept.width} * kept.height * 4);
  htmldraw::paint::straight_rows(kept, 0, kept.width ? kept.height : 0, rgba.data());
  return rgba;
}

struct Sequence {
  const char* name;
  std::vector<std::string> pages;
};

std::vector<Sequence> sequences() {
  auto clock = [](const std::string& time) {
    return page("<div class=row><span class=card>" + time +
                "</span><span>next</span><span>8 sessions</span></div>");
  };
  auto mover = [](const std::string& left) {
    return page("<div style='position:absolute;top:40px;left:" + left +
                "px;width:30px;height:20px;background:#e33;border-radius:6px'></div><p>still</p>");
  };
  auto effects = [](const std::string& time) {
    return page("<div class=row><div class=card style='box-shadow:0 4px 18px rgba(0,0,0,.7)'>" + time +
                "</div><div class=card style='box-shadow:inset 0 0 10px #000'>inset</div></div>"
                // Unchanged, but reaching over the text that changes: their blurs must be worked whole.
                "<div class=row><div style='width:50px;height:24px;background:#234;box-shadow:0 0 20px 4px "
                "#f80'></div>"
                "<span style='text-shadow:0 2px 4px #f80'>" +
                time +
                "</span>"
                "<span style='filter:blur(3px);margin-left:-20px'>fixed blur</span>"
                "<span style='text-shadow:-30px 0 12px #0f8'>fixed glow</span></div>");
  };
  // The change reaches a part of blurs that stay as they were.
  auto beside = [](const std::string& time) {
    return page(
        "<div style='position:absolute;left:20px;top:20px;width:100px;height:60px;background:#234;"
        "box-shadow:0 0 20px 4px #f80'></div>"
        "<div style='position:absolute;left:140px;top:40px'>" +
        time +
        "</div>"
        "<div style='position:absolute;left:300px;top:150px;width:80px;height:40px;background:#6cf;"
        "filter:blur(6px)'></div>"
        "<div style='position:absolute;left:375px;top:160px'>" +
        time +
        "</div>"
        "<div style='position:absolute;left:40px;top:200px;text-shadow:0 0 8px #0f8'>a still glow</div>");
  };
  auto scaled = [](const std::string& time) {
    return page(
        "<div style='position:absolute;left:260px;top:90px;width:20px;height:10px;background:#f0f;"
        "transform:scale(2.5);filter:blur(2px)'></div>"
        "<div style='position:absolute;left:300px;top:88px'>" +
        time + "</div>");
  };
  auto list = [](int count) {
    std::string items;
    for (int i = 0; i < count; ++i) items += "<span class=card>item " + std::to_string(i) + "</span>";
    return page("<div class=row>" + items + "</div><div class=row><span>after</span></div>");
  };
  auto groups = [](const std::string& time) {
    return page(
        "<div class=row><div style='opacity:.6'><span class=card>" + time +
        "</span></div><div style='transform:rotate(8deg)' class=card>" + time +
        "</div><svg width=16 height=16 viewBox='0 0 16 16'><circle cx=8 cy=8 r=6 fill='#6cf'/></svg>"
        "<span>" +
        time +
        "</span><img src=assets/noise.png style='width:13px;height:13px;margin-top:3.5px'>"
        "<img src=assets/noise.png style='width:57px;height:21px'></div>"
        "<div style='overflow:hidden;border-radius:10px;width:80px;height:30px;background:linear-gradient("
        "90deg,#f00,#00f)'><span>" +
        time + " clipped text</span></div>");
  };
  // A glass card over the text that changes, and a box that blends beside it: what lies beneath them
  // is read again.
  auto glass = [](const std::string& time) {
    return page("<div style='position:absolute;left:200px;top:85px'>" + time +
                "</div><div style='position:absolute;left:10px;top:20px;width:260px;height:100px;"
                "border-radius:12px;backdrop-filter:blur(6px) saturate(1.5);background:rgba(255,255,255,.1)'>"
                "</div><div style='position:absolute;left:320px;top:180px;mix-blend-mode:screen;"
                "background:#345;outline:2px dashed #fc0'>" +
                time + "</div>");
  };
  return {
      {"a glass card and a blend over the change", {glass("09:41"), glass("09:42"), glass("10:00 PM")}},
      {"text that changes width",
       {clock("09:41"), clock("09:42"), clock("10:00"), clock("1:07 PM"), clock("9")}},
      {"an item that moves", {mover("10"), mover("40"), mover("41.5"), mover("200"), mover("199.25")}},
      {"shadows, a blur filter and a text shadow near the change",
       {effects("09:41"), effects("09:42"), effects("10:00 PM"), effects("1")}},
      {"blurs that stay beside the change",
       {beside("09:41"), beside("09:42"), beside("10:00 PM"), beside("1")}},
      {"a scaled blur beside the change", {scaled("09:41"), scaled("09:42"), scaled("10:00 PM")}},
      {"items that disappear and come back", {list(3), list(2), list(3), list(0), list(1)}},
      {"opacity, a rotation, an SVG icon, scaled pictures and a rounded clip",
       {groups("09:41"), groups("09:42"), groups("11:11"), groups("7")}},
  };
}

class RedrawTest : public testing::FacesFolder {
 protected:
  void SetUp() override {
    testing::FacesFolder::SetUp();
    if (IsSkipped()) return;
    const auto face = make_face("redraw", "<p></p>");
    // A picture of noise, drawn smaller and larger than it is beside the text that changes.
    std::vector<std::uint8_t> noise(40 * 40 * 4);
    std::uint32_t state = 5;
    for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    auto png = htmldraw::encode::encode_png(noise, 40, 40);
    ASSERT_TRUE(png);
    write(face / "assets" / "noise.png", std::string(png->begin(), png->end()));
    auto made = Canvas::create(face, fonts(), kit(), FRAME_WIDTH, FRAME_HEIGHT, false);
    ASSERT_TRUE(made) << made.error().to_string();
    canvas_ = std::move(*made);
  }

  htmldraw::paint::DisplayList list_of(const std::string& html) {
    auto prepared = canvas_.layout(html, {});
    EXPECT_TRUE(prepared) << prepared.error().to_string();
    if (!prepared) return {};
    const htmldraw::RenderSetup setup{*prepared->fonts, prepared->viewport, &prepared->resources};
    auto laid_out = htmldraw::page::lay_out(
        prepared->page, htmldraw::page::style_page(prepared->page, setup.viewport), setup);
    return htmldraw::page::build_display_list(laid_out, setup.viewport);
  }

  Canvas canvas_;
};

// Where two pictures first differ, for the failure message.
std::string first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      const std::size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % FRAME_WIDTH) + ", " + std::to_string(pixel / FRAME_WIDTH) +
             ") byte " + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " and " + std::to_string(b[i]);
    }
  }
  return "none";
}

// With a raster cache kept across the pages, as a canvas keeps one, what a partial repaint takes from
// it must be what a whole drawing makes afresh (icons kept in the cache blend their own pixels, so the
// whole drawing goes through a cache too, a new one each time).
TEST_F(RedrawTest, PixelsMatchAWholeDrawingAndOnlyAPartIsRepainted) {
  for (const bool cached : {false, true}) {
    for (const Sequence& sequence : sequences()) {
      SCOPED_TRACE(std::string(sequence.name) + (cached ? ", with a raster cache" : ""));
      htmldraw::paint::KeptPicture kept;
      htmldraw::paint::RasterCache cache;
      std::size_t partial = 0;
      for (std::size_t step = 0; step < sequence.pages.size(); ++step) {
        SCOPED_TRACE("page " + std::to_string(step));
        htmldraw::paint::DisplayList list = list_of(sequence.pages[step]);
        htmldraw::paint::RasterCache fresh;
        auto whole =
            htmldraw::paint::raster(list, FRAME_WIDTH, FRAME_HEIGHT, std::nullopt, cached ? &fresh : nullptr);
        ASSERT_TRUE(whole) << whole.error();
        auto redrawn = htmldraw::paint::redraw(kept, std::move(list), FRAME_WIDTH, FRAME_HEIGHT, std::nullopt,
                                               cached ? &cache : nullptr);
        ASSERT_TRUE(redrawn) << redrawn.error();
        const std::vector<std::uint8_t> kept_rgba = straight(kept);
        EXPECT_TRUE(kept_rgba == whole->rgba) << first_difference(kept_rgba, whole->rgba);
        if (step == 0) {
          EXPECT_TRUE(redrawn->whole) << "nothing was kept yet";
        }
        if (redrawn->whole) continue;
        ++partial;
        std::int64_t area = 0;
        for (const auto& rect : redrawn->rects) area += rect.area();
        EXPECT_LT(area, std::int64_t{FRAME_WIDTH} * FRAME_HEIGHT / 2);
      }
      EXPECT_EQ(partial, sequence.pages.size() - 1) << "every later page repaints only a part";
    }
  }
}

// The kept list's records are kept from the redraw that compared it: after a page drawn whole because
// too much changed, or a failure, the next page is compared with the one drawn last, not an older one.
TEST_F(RedrawTest, AfterAWholeDrawingTheNextIsComparedWithIt) {
  auto clock = [](const std::string& time) {
    return page("<div class=row><span class=card>" + time + "</span></div>");
  };
  auto sheet = [](const std::string& time) {
    return "<div style='height:270px;background:#fed;font-family:Inter'>" + time + "</div>";
  };
  struct Step {
    std::string html;
    bool whole;
    bool fail = false;  // drawn past its deadline
  };
  const Step steps[] = {{clock("09:41"), true},  {clock("09:42"), false},   {sheet("09:42"), true},
                        {sheet("09:43"), false}, {sheet("09:44"), false},   {clock("10:00"), true},
                        {clock("10:01"), false}, {sheet("1"), false, true}, {clock("10:02"), true},
                        {clock("10:03"), false}};
  htmldraw::paint::KeptPicture kept;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    if (step.fail) {
      EXPECT_FALSE(htmldraw::paint::redraw(kept, list_of(step.html), FRAME_WIDTH, FRAME_HEIGHT,
                                           std::chrono::steady_clock::now() - std::chrono::seconds(1)));
      continue;
    }
    auto whole = htmldraw::paint::raster(list_of(step.html), FRAME_WIDTH, FRAME_HEIGHT);
    ASSERT_TRUE(whole) << whole.error();
    auto redrawn = htmldraw::paint::redraw(kept, list_of(step.html), FRAME_WIDTH, FRAME_HEIGHT);
    ASSERT_TRUE(redrawn) << redrawn.error();
    EXPECT_EQ(redrawn->whole, step.whole);
    const std::vector<std::uint8_t> kept_rgba = straight(kept);
    EXPECT_TRUE(kept_rgba == whole->rgba) << first_difference(kept_rgba, whole->rgba);
  }
}

TEST_F(RedrawTest, AnUnchangedPageRepaintsNothing) {
  htmldraw::paint::KeptPicture kept;
  const std::string html = sequences()[2].pages[0];
  ASSERT_TRUE(htmldraw::paint::redraw(kept, list_of(html), FRAME_WIDTH, FRAME_HEIGHT));
  const std::vector<std::uint8_t> first = straight(kept);
  auto again = htmldraw::paint::redraw(kept, list_of(html), FRAME_WIDTH, FRAME_HEIGHT);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->whole);
  EXPECT_TRUE(again->rects.empty());
  EXPECT_TRUE(straight(kept) == first);
}

TEST_F(RedrawTest, ANewSizeOrAFailureDrawsWholeAgain) {
  htmldraw::paint::KeptPicture kept;
  const std::string html = sequences()[0].pages[0];
  ASSERT_TRUE(htmldraw::paint::redraw(kept, list_of(html), FRAME_WIDTH, FRAME_HEIGHT));
  auto other_size = htmldraw::paint::redraw(kept, list_of(html), FRAME_WIDTH / 2, FRAME_HEIGHT);
  ASSERT_TRUE(other_size);
  EXPECT_TRUE(other_size->whole);
  EXPECT_EQ(kept.width, FRAME_WIDTH / 2);

  auto past = htmldraw::paint::redraw(kept, list_of(sequences()[1].pages[0]), FRAME_WIDTH / 2, FRAME_HEIGHT,
                                      std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_FALSE(past);
  EXPECT_EQ(kept.width, 0u) << "a drawing stopped half way keeps nothing";
  EXPECT_TRUE(kept.premultiplied.empty());
  auto after = htmldraw::paint::redraw(kept, list_of(html), FRAME_WIDTH / 2, FRAME_HEIGHT);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->whole);
}

// The YUV and JPEG of each frame from the last one, under changing care, equal a frame drawn whole.
TEST_F(RedrawTest, FramesMatchWholeFramesUnderCare) {
  struct Step {
    std::size_t page;
    care::CareFrame care;
  };
  const std::vector<Sequence> all = sequences();
  const Sequence& clock = all[0];
  const Sequence& effects = all[2];
  const std::vector<Step> steps = {
      {0, {}},          {1, {}},           {2, {2, 1, 100}},  {3, {2, 1, 100}},
      {4, {2, 1, 100}}, {0, {-3, -2, 50}}, {1, {-3, -2, 50}},
  };
  for (const Sequence* sequence : {&clock, &effects}) {
    SCOPED_TRACE(sequence->name);
    LastFrame kept;
    for (std::size_t n = 0; n < steps.size(); ++n) {
      SCOPED_TRACE("step " + std::to_string(n));
      const std::string& html = sequence->pages[steps[n].page % sequence->pages.size()];
      auto frame = kept.draw(list_of(html), steps[n].care, FRAME_WIDTH, FRAME_HEIGHT);
      ASSERT_TRUE(frame) << frame.error().to_string();
      LastFrame fresh;
      auto whole = fresh.draw(list_of(html), steps[n].care, FRAME_WIDTH, FRAME_HEIGHT);
      ASSERT_TRUE(whole) << whole.error().to_string();
      EXPECT_TRUE(frame->yuv->bytes == whole->yuv->bytes);
      EXPECT_TRUE(frame->jpeg == whole->jpeg);
    }
  }
}

// Frames still held (by the slot, an encoder) keep their pictures while later drawings change rows; a
// picture no frame holds any more is changed in place, not copied.
TEST_F(RedrawTest, HeldFramesKeepTheirPictures) {
  const Sequence clock = sequences()[0];
  LastFrame kept;
  std::vector<video::Frame> held;
  for (const care::CareFrame& care : {care::CareFrame{}, care::CareFrame{2, 1, 100}}) {
    for (const std::string& html : clock.pages) {
      auto frame = kept.draw(list_of(html), care, FRAME_WIDTH, FRAME_HEIGHT);
      ASSERT_TRUE(frame) << frame.error().to_string();
      held.push_back(std::move(*frame));
    }
  }
  for (std::size_t n = 0; n < held.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const std::string& html = clock.pages[n % clock.pages.size()];
    LastFrame fresh;
    auto whole =
        fresh.draw(list_of(html), n < clock.pages.size() ? care::CareFrame{} : care::CareFrame{2, 1, 100},
                   FRAME_WIDTH, FRAME_HEIGHT);
    ASSERT_TRUE(whole) << whole.error().to_string();
    EXPECT_TRUE(held[n].yuv->bytes == whole->yuv->bytes);
  }

  // A frame let go: the next drawing changes its picture. Both held: a picture of its own, after
  // which the one whose frame went first is taken again.
  held.clear();
  auto draw = [&](std::size_t page) {
    auto frame = kept.draw(list_of(clock.pages[page % clock.pages.size()]), {}, FRAME_WIDTH, FRAME_HEIGHT);
    EXPECT_TRUE(frame);
    return frame ? std::move(*frame) : video::Frame{};
  };
  video::Frame first = draw(0);
  const video::I420Picture* picture = first.yuv.get();
  first = {};
  video::Frame second = draw(1);
  EXPECT_EQ(second.yuv.get(), picture);
  video::Frame third = draw(2);
  EXPECT_NE(third.yuv.get(), picture);
  second = {};
  video::Frame fourth = draw(3);
  EXPECT_EQ(fourth.yuv.get(), picture);
}

// Through the canvas: a frame drawn after another (kept) equals the one drawn after forgetting.
TEST_F(RedrawTest, TheCanvasKeepsItsLastFrame) {
  const Sequence clock = sequences()[0];
  auto first = canvas_.draw_frame(clock.pages[0], {}, {});
  ASSERT_TRUE(first) << first.error().to_string();
  auto kept = canvas_.draw_frame(clock.pages[1], {}, {});
  ASSERT_TRUE(kept) << kept.error().to_string();
  canvas_.shared->last_frame->forget();
  auto whole = canvas_.draw_frame(clock.pages[1], {}, {});
  ASSERT_TRUE(whole) << whole.error().to_string();
  EXPECT_TRUE(kept->jpeg == whole->jpeg);
  EXPECT_TRUE(kept->yuv->bytes == whole->yuv->bytes);
  EXPECT_FALSE(kept->jpeg == first->jpeg);
}

}  // namespace
}  // namespace kirova::render
