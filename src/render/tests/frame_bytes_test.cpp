// A frame as the canvas makes it (cairo's pixels read where they lie, YUV made strip by strip, the JPEG
// made when read) against the same page drawn into a straight picture and encoded whole: the shipped
// faces with the sample context and the renderer's bench pages, whole, after another frame and under
// care, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "htmldraw/encode/jpeg.h"
#include "render/canvas.h"
#include "sessions/template_value.h"

namespace kirova::render {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = KIROVA_SOURCE_DIR;
constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;

struct Expected {
  std::vector<std::uint8_t> jpeg;
  std::vector<std::uint8_t> yuv;
};

// The page drawn whole into straight RGBA, then encoded from that picture.
Expected drawn_whole(const Canvas& canvas, const std::string& page, const care::CareFrame& care) {
  auto picture = canvas.draw(page, care, {});
  EXPECT_TRUE(picture) << picture.error().to_string();
  if (!picture) return {};
  auto jpeg = htmldraw::encode::encode_row_jpeg(picture->rgba, picture->width, picture->height, JPEG_QUALITY);
  auto yuv = video::rgba_to_i420({}, picture->rgba, picture->width, picture->height);
  EXPECT_TRUE(jpeg && yuv);
  if (!jpeg || !yuv) return {};
  return {std::move(jpeg->bytes), std::move(yuv->yuv->bytes)};
}

class FrameBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SOURCE / "faces" / "fonts" / "Inter-Regular.otf")) {
      GTEST_SKIP() << "the faces' fonts aren't in " << (SOURCE / "faces" / "fonts")
                   << " (build kirova_face_fonts)";
    }
    auto sample = base::read_file(SOURCE / "src" / "context.sample.json");
    ASSERT_TRUE(sample) << sample.error().to_string();
    nlohmann::json context = nlohmann::json::parse(*sample);
    context_ = template_value::from_json(context);
    context["clock"] = "23:59";
    context["time"] = "23:59";
    later_ = template_value::from_json(context);
  }

  static Canvas canvas_of(const fs::path& folder) {
    auto made =
        Canvas::create(folder, SOURCE / "faces" / "fonts", SOURCE / "faces" / "kit", WIDTH, HEIGHT, false);
    EXPECT_TRUE(made) << made.error().to_string();
    return made ? std::move(*made) : Canvas{};
  }

  std::string page_of(const Canvas& canvas, const std::string& name, const jinja::Value& context) const {
    auto page = canvas.render_page(name, context);
    EXPECT_TRUE(page) << page.error().to_string();
    return page ? *page : std::string();
  }

  jinja::Value context_;
  jinja::Value later_;  // the clock on
};

// A page whose every pixel is opaque, one with translucent and empty parts, and the faces' styles.
TEST_F(FrameBytesTest, FramesAreTheBytesOfAPictureDrawnWholeAndEncoded) {
  struct Case {
    fs::path face;
    std::string style;
  };
  const std::vector<Case> cases = {
      {SOURCE / "faces" / "agents", "main.html"},  {SOURCE / "faces" / "agents", "grid.html"},
      {SOURCE / "faces" / "agents", "focus.html"}, {SOURCE / "faces" / "home", "main.html"},
      {SOURCE / "faces" / "home", "morning.html"},
  };
  const std::vector<care::CareFrame> cares = {{}, {3, -2, 100}, {-1, 4, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face.filename().string() + "/" + c.style);
    Canvas canvas = canvas_of(c.face);
    const std::string first = page_of(canvas, c.style, context_);
    const std::string second = page_of(canvas, c.style, later_);
    for (const care::CareFrame& care : cares) {
      SCOPED_TRACE("care " + std::to_string(care.shift_x) + "," + std::to_string(care.shift_y) + "," +
                   std::to_string(care.brightness));
      canvas.shared->last_frame->forget();
      for (const std::string* page : {&first, &second}) {  // whole, then over the kept frame
        auto frame = canvas.draw_frame(*page, care, {});
        ASSERT_TRUE(frame) << frame.error().to_string();
        const Expected expected = drawn_whole(canvas, *page, care);
        EXPECT_TRUE(frame->yuv->bytes == expected.yuv);
        EXPECT_TRUE(frame->jpeg.bytes() == expected.jpeg);
      }
    }
  }
}

TEST_F(FrameBytesTest, TheRenderersPagesAndTranslucentOnesToo) {
  const fs::path face = fs::temp_directory_path() / ("kirova-frame-bytes-" + base::random_name(10));
  std::vector<std::string> pages;
  for (const char* file : {"face.html", "effects_face.html"}) {
    auto page = base::read_file(SOURCE / "bench" / "htmldraw" / file);
    ASSERT_TRUE(page) << page.error().to_string();
    pages.push_back(*page);
  }
  // Nothing under most of it: rows with no opaque pixel, rows with some, and soft edges over nothing.
  pages.push_back(
      "<div style=\"margin:40px;width:300px;height:200px;border-radius:40px;background:rgba(200,80,40,.5);"
      "box-shadow:0 0 30px #0f8\"></div><p style=\"font-family:Inter;font-size:30px;color:#fff\">over "
      "nothing</p>");
  fs::create_directories(face);
  ASSERT_TRUE(base::write_file_atomic(face / "face.toml", "name = \"Bytes\"\n"));
  ASSERT_TRUE(base::write_file_atomic(face / "main.html", "<p></p>"));
  Canvas canvas = canvas_of(face);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    for (const care::CareFrame& care : {care::CareFrame{}, care::CareFrame{2, 1, 80}}) {
      canvas.shared->last_frame->forget();
      auto frame = canvas.draw_frame(pages[i], care, {});
      ASSERT_TRUE(frame) << frame.error().to_string();
      const Expected expected = drawn_whole(canvas, pages[i], care);
      EXPECT_TRUE(frame->yuv->bytes == expected.yuv);
      EXPECT_TRUE(frame->jpeg.bytes() == expected.jpeg);
    }
  }
  std::error_code ignored;
  fs::remove_all(face, ignored);
}

// Which rows are opaque is found when a frame's YUV is made and read back for its JPEG: drawn over the
// kept frame, rows that turn translucent (or opaque) must be found again, and the untouched ones kept.
TEST_F(FrameBytesTest, RowsTurningTranslucentOverTheKeptFrame) {
  const fs::path face = fs::temp_directory_path() / ("kirova-frame-opacity-" + base::random_name(10));
  fs::create_directories(face);
  ASSERT_TRUE(base::write_file_atomic(face / "face.toml", "name = \"Opacity\"\n"));
  ASSERT_TRUE(base::write_file_atomic(face / "main.html", "<p></p>"));
  Canvas canvas = canvas_of(face);
  // Nothing under the band and the box but what they draw: the band's rows are opaque or not with its
  // colour, the box's rows, untouched after the first frame, never are.
  const auto page = [](const char* band) {
    return std::string("<div style=\"width:600px;height:100px;background:") + band +
           "\"></div><div style=\"margin:400px 40px "
           "0;width:200px;height:60px;background:rgba(255,255,255,.4)\">"
           "</div>";
  };
  const std::string pages[] = {page("#f80"), page("rgba(255,128,0,.5)"), page("#f80"),
                               page("rgba(0,128,255,.3)")};
  std::vector<std::pair<std::vector<std::uint8_t>, video::Frame>> unread;
  for (int round = 0; round < 2; ++round) {
    canvas.shared->last_frame->forget();
    for (const std::string& p : pages) {
      auto frame = canvas.draw_frame(p, {}, {});
      ASSERT_TRUE(frame) << frame.error().to_string();
      Expected expected = drawn_whole(canvas, p, {});
      EXPECT_TRUE(frame->yuv->bytes == expected.yuv);
      if (round == 0) {
        EXPECT_TRUE(frame->jpeg.bytes() == expected.jpeg) << "read at once";
      } else {
        unread.emplace_back(std::move(expected.jpeg), std::move(*frame));  // made when the next comes
      }
    }
  }
  canvas = Canvas{};
  for (const auto& [expected, frame] : unread) EXPECT_TRUE(frame.jpeg.bytes() == expected);
  std::error_code ignored;
  fs::remove_all(face, ignored);
}

// The JPEG is made when read: read after the canvas drew the next frames over the same pixels, after
// it forgot them, and after the canvas itself is gone, it is still the JPEG of its own frame.
TEST_F(FrameBytesTest, AFramesJpegReadLateIsStillItsOwn) {
  Canvas canvas = canvas_of(SOURCE / "faces" / "agents");
  const std::string first = page_of(canvas, "main.html", context_);
  const std::string second = page_of(canvas, "main.html", later_);
  const Expected expected_first = drawn_whole(canvas, first, {});
  const Expected expected_second = drawn_whole(canvas, second, {});

  auto a = canvas.draw_frame(first, {}, {});
  auto b = canvas.draw_frame(second, {}, {});  // over a's pixels
  ASSERT_TRUE(a && b);
  canvas.shared->last_frame->forget();
  auto c = canvas.draw_frame(first, {}, {});  // all of them again
  ASSERT_TRUE(c);
  EXPECT_TRUE(a->jpeg.bytes() == expected_first.jpeg);
  auto d = canvas.draw_frame(second, {}, {});
  ASSERT_TRUE(d);
  canvas = Canvas{};  // the kept pixels go with it
  EXPECT_TRUE(b->jpeg.bytes() == expected_second.jpeg);
  EXPECT_TRUE(d->jpeg.bytes() == expected_second.jpeg);
  EXPECT_TRUE(c->jpeg.bytes() == expected_first.jpeg);
  video::Frame copy = *c;  // copies share the made bytes
  EXPECT_EQ(copy.jpeg.data(), c->jpeg.data());
}

// Frames held while the next are drawn, as a cast's frame slot holds them, get their JPEGs made from the
// one made before and the rows changed since; some read at once, some dropped unread in between.
TEST_F(FrameBytesTest, HeldFramesJpegsFollowFromTheLastOneMade) {
  Canvas canvas = canvas_of(SOURCE / "faces" / "agents");
  const std::string pages[] = {page_of(canvas, "main.html", context_), page_of(canvas, "main.html", later_)};
  const Expected expected[] = {drawn_whole(canvas, pages[0], {}), drawn_whole(canvas, pages[1], {})};
  std::vector<std::pair<int, video::Frame>> held;
  for (int i = 0; i < 8; ++i) {
    auto frame = canvas.draw_frame(pages[i % 2], {}, {});
    ASSERT_TRUE(frame) << frame.error().to_string();
    if (i == 3) {
      EXPECT_TRUE(frame->jpeg.bytes() == expected[1].jpeg) << "read at once";
    }
    if (i % 3 != 2) held.emplace_back(i % 2, std::move(*frame));  // the others are dropped unread
  }
  canvas = Canvas{};
  for (const auto& [which, frame] : held) EXPECT_TRUE(frame.jpeg.bytes() == expected[which].jpeg);
}

}  // namespace
}  // namespace kirova::render
