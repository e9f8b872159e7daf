// A frame whose page differs from the last one's only in text is made from the kept parse and style:
// its bytes against a fresh canvas's frame of the same page, and whether the kept page was taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "render/canvas.h"
#include "sessions/template_value.h"

namespace kirova::render::kept_page_test {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = KIROVA_SOURCE_DIR;
constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;

class KeptPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SOURCE / "faces" / "fonts" / "Inter-Regular.otf")) {
      GTEST_SKIP() << "the faces' fonts aren't in " << (SOURCE / "faces" / "fonts")
                   << " (build kirova_face_fonts)";
    }
  }

  static Canvas canvas_of(const fs::path& folder) {
    auto made =
        Canvas::create(folder, SOURCE / "faces" / "fonts", SOURCE / "faces" / "kit", WIDTH, HEIGHT, false);
    EXPECT_TRUE(made) << made.error().to_string();
    return made ? std::move(*made) : Canvas{};
  }

  // Draws `page` over the canvas's kept frame and page and compares it with `fresh`'s frame drawn whole;
  // returns whether the kept page was taken.
  static bool draw_and_compare(const Canvas& canvas, const Canvas& fresh, const std::string& page) {
    const std::uint64_t before = canvas.shared->last_frame->pages_reused;
    auto frame = canvas.draw_frame(page, {}, {});
    EXPECT_TRUE(frame) << frame.error().to_string();
    fresh.shared->last_frame->forget();
    auto whole = fresh.draw_frame(page, {}, {});
    EXPECT_TRUE(whole) << whole.error().to_string();
    if (!frame || !whole) return false;
    EXPECT_TRUE(frame->yuv->bytes == whole->yuv->bytes);
    EXPECT_TRUE(frame->jpeg.bytes() == whole->jpeg.bytes());
    return canvas.shared->last_frame->pages_reused > before;
  }
};

// The shipped faces with the clock on: each later page takes the kept page and draws what a fresh
// canvas draws.
TEST_F(KeptPageTest, ShippedFacesTakeTheKeptPageWhenTheClockMoves) {
  auto sample = base::read_file(SOURCE / "src" / "context.sample.json");
  ASSERT_TRUE(sample) << sample.error().to_string();
  nlohmann::json context = nlohmann::json::parse(*sample);
  std::vector<jinja::Value> contexts;
  for (const char* time : {"09:41", "09:42", "23:59", "9:05"}) {
    context["clock"] = time;
    context["time"] = time;
    contexts.push_back(template_value::from_json(context));
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"agents", "main.html"}, {"agents", "grid.html"},  {"agents", "focus.html"},
      {"home", "main.html"},   {"home", "morning.html"},
  };
  for (const auto& [face, style] : cases) {
    SCOPED_TRACE(face + "/" + style);
    const Canvas canvas = canvas_of(SOURCE / "faces" / face);
    const Canvas fresh = canvas_of(SOURCE / "faces" / face);
    for (std::size_t i = 0; i < contexts.size(); ++i) {
      auto page = canvas.render_page(style, contexts[i]);
      ASSERT_TRUE(page) << page.error().to_string();
      EXPECT_EQ(draw_and_compare(canvas, fresh, *page), i > 0) << "frame " << i;
    }
  }
}

// Edits of a page that may take the kept page and edits that must not, each drawn after the page.
TEST_F(KeptPageTest, OnlyTextChangesTakeTheKeptPage) {
  const std::string page =
      "<html><head><title>Clock</title><style>.t{font-size:40px;color:#fff}.e:empty{height:9px;"
      "background:#f80}</style></head><body style=\"margin:0;background:#123;font-family:Inter;color:#ccd\">"
      "<div class=t id=clock>09:41</div><p class=t>Mon <b>12</b> °C</p><p>a &amp; b</p>"
      "<p class=e> </p><p class=e></p><pre>\n  next</pre></body></html>";
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string out = page;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  struct Case {
    const char* name;
    std::string page;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"same page", page, true},
      {"clock", edited(">09:41<", ">09:42<"), true},
      {"longer clock", edited(">09:41<", ">10:00 PM<"), true},
      {"two texts", edited("Mon <b>12</b> °C", "Tuesday <b>-3</b> °F"), true},
      {"text in pre", edited("  next", "  later"), true},
      {"attribute", edited("class=t id=clock", "class=e id=clock"), false},
      {"tag", edited("<b>12</b>", "<i>12</i>"), false},
      {"entity", edited(">09:41<", ">09&#58;41<"), false},
      {"entity changed", edited("a &amp; b", "a &lt; b"), false},
      {"whitespace-only text", edited("<p class=e> </p>", "<p class=e>x</p>"), false},
      {"text to whitespace", edited(">09:41<", "> <"), false},
      {"text to empty", edited(">09:41<", "><"), false},
      {"into an empty element", edited("<p class=e></p>", "<p class=e>x</p>"), false},
      {"leading white space", edited(">09:41<", "> 09:41<"), false},
      {"style", edited("font-size:40px", "font-size:41px"), false},
      {"title", edited("<title>Clock</title>", "<title>Clocks</title>"), false},
      {"across two texts", edited("Mon <b>12</b> °C", "Mon 12 °C"), false},
      {"markup in the text", edited(">09:41<", ">09<i>41</i><"), false},
  };
  const fs::path face = fs::temp_directory_path() / ("kirova-kept-page-" + base::random_name(10));
  fs::create_directories(face);
  ASSERT_TRUE(base::write_file_atomic(face / "face.toml", "name = \"Kept\"\n"));
  ASSERT_TRUE(base::write_file_atomic(face / "main.html", "<p></p>"));
  const Canvas canvas = canvas_of(face);
  const Canvas fresh = canvas_of(face);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.shared->last_frame->forget();
    // Forgotten, the page is parsed again even though it is the one drawn last.
    EXPECT_FALSE(draw_and_compare(canvas, fresh, page));
    EXPECT_EQ(draw_and_compare(canvas, fresh, c.page), c.taken);
    // And back: the edited page kept is the one the next page is matched against.
    EXPECT_EQ(draw_and_compare(canvas, fresh, page), c.taken);
  }
  std::error_code ignored;
  fs::remove_all(face, ignored);
}

}  // namespace
}  // namespace kirova::render::kept_page_test
