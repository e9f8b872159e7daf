// Render threads drawing copies of one canvas while its owner reloads it, and canvases made on other
// threads taking the same fonts from the process-wide cache: every frame must come out whole and alike.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/canvas.h"
#include "render/tests/face_folder.h"

// librsvg, cairo and glib hand memory between threads through their own atomics, which ThreadSanitizer
// can't see in libraries built without it, so their memset and memcpy on recycled blocks read as races.
// Only those interceptor calls are left out; our code and the text path stay checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:librsvg-2.so.2\n"
         "called_from_lib:libcairo.so.2\n"
         "called_from_lib:libglib-2.0.so.0\n";
}

namespace kirova::render {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t WIDTH = 320;
constexpr std::uint32_t HEIGHT = 180;

constexpr std::string_view MAIN_HTML = R"(<style>
html { background: #102030; color: #f0f0f0; font-family: Inter; font-size: 28px }
img { width: 40px; height: 40px }
</style>
<p id="title">{{ title }} {{ minutes | ago }}</p><img src="assets/dot.svg">
)";

class CanvasThreads : public testing::FacesFolder {
 protected:
  fs::path make_drawing_face(std::string_view id) {
    const fs::path face = make_face(id, MAIN_HTML);
    write(face / "assets" / "dot.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"><circle cx=\"1\" cy=\"1\" "
          "r=\"1\" fill=\"#e04040\"/></svg>");
    return face;
  }

  static jinja::Value context() {
    jinja::ValueMap fields;
    fields.insert("title", jinja::Value::from_string("Builds"));
    fields.insert("minutes", jinja::Value::from_u64(65));
    return jinja::Value::map(std::move(fields));
  }

  static base::Result<std::vector<std::uint8_t>> frame_of(const Canvas& canvas) {
    auto page = KIROVA_TRY(canvas.render_page("main.html", context()));
    auto frame = KIROVA_TRY(canvas.draw_frame(page, {}, {}));
    return frame.jpeg;
  }
};

TEST_F(CanvasThreads, CopiesDrawAlikeWhileTheOwnerReloads) {
  const fs::path face = make_drawing_face("cast");
  const fs::path preview_face = make_drawing_face("preview");
  auto owner = Canvas::create(face, fonts(), kit(), WIDTH, HEIGHT, false);
  ASSERT_TRUE(owner) << owner.error().to_string();
  auto reference = frame_of(*owner);
  ASSERT_TRUE(reference) << reference.error().to_string();

  std::mutex latest_mutex;
  Canvas latest = *owner;  // the copy render threads pick up, replaced after each reload
  std::atomic<int> bad_frames = 0;
  std::atomic<int> drawn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 6; ++i) {
        Canvas copy = [&] {
          std::lock_guard lock(latest_mutex);
          return latest;
        }();
        auto jpeg = frame_of(copy);
        if (!jpeg || *jpeg != *reference) ++bad_frames;
        ++drawn;
      }
    });
  }
  // A preview of another face of the same folder, made on its own thread, shares the fonts.
  std::atomic<bool> preview_shares_fonts = false;
  threads.emplace_back([&] {
    auto preview = Canvas::create(preview_face, fonts(), kit(), WIDTH, HEIGHT, false);
    if (!preview) {
      ++bad_frames;
      return;
    }
    auto jpeg = frame_of(*preview);
    if (!jpeg || *jpeg != *reference) ++bad_frames;
    std::lock_guard lock(latest_mutex);
    preview_shares_fonts = preview->shared->fonts == latest.shared->fonts;
  });

  for (int i = 0; i < 6; ++i) {
    touch(face / "face.toml");
    auto reloaded = owner->reload_if_changed();
    ASSERT_TRUE(reloaded) << reloaded.error().to_string();
    EXPECT_TRUE(*reloaded);
    std::lock_guard lock(latest_mutex);
    latest = *owner;
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad_frames, 0);
  EXPECT_EQ(drawn, 18);
  EXPECT_TRUE(preview_shares_fonts);
}

// Copies of one canvas share the frame it drew last: threads drawing different pages at once (one
// with the kept frame, the others on their own) must each get the frame of their own page.
TEST_F(CanvasThreads, CopiesDrawingDifferentPagesShareTheLastFrameSafely) {
  auto owner = Canvas::create(make_drawing_face("clock"), fonts(), kit(), WIDTH, HEIGHT, false);
  ASSERT_TRUE(owner) << owner.error().to_string();
  const std::string pages[] = {
      "<style>html{background:#102030;color:#fff;font-family:Inter}</style><p>09:41</p><img "
      "src=assets/dot.svg>",
      "<style>html{background:#102030;color:#fff;font-family:Inter}</style><p>10:00</p><img "
      "src=assets/dot.svg>",
  };
  std::vector<std::vector<std::uint8_t>> wanted;
  for (const std::string& page : pages) {
    owner->shared->last_frame->forget();
    auto frame = owner->draw_frame(page, {}, {});
    ASSERT_TRUE(frame) << frame.error().to_string();
    wanted.push_back(frame->jpeg);
  }
  std::atomic<int> bad_frames = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      const Canvas copy = *owner;
      for (int i = 0; i < 6; ++i) {
        const std::size_t which = static_cast<std::size_t>(t + i) % 2;
        auto frame = copy.draw_frame(pages[which], {}, {});
        if (!frame || frame->jpeg != wanted[which]) ++bad_frames;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad_frames, 0);
}

// A frame's JPEG is made when read: streams read the frames they were handed on their own threads while
// the canvas goes on drawing over the same pixels, and each still gets its own frame's JPEG.
TEST_F(CanvasThreads, FramesJpegsReadOnOtherThreadsWhileTheNextAreDrawn) {
  auto owner = Canvas::create(make_drawing_face("clock"), fonts(), kit(), WIDTH, HEIGHT, false);
  ASSERT_TRUE(owner) << owner.error().to_string();
  std::vector<std::string> pages;
  std::vector<std::vector<std::uint8_t>> wanted;
  for (int minute = 0; minute < 4; ++minute) {
    pages.push_back("<style>html{background:#102030;color:#fff;font-family:Inter}</style><p>09:4" +
                    std::to_string(minute) + "</p>");
    owner->shared->last_frame->forget();
    auto frame = owner->draw_frame(pages.back(), {}, {});
    ASSERT_TRUE(frame) << frame.error().to_string();
    wanted.push_back(frame->jpeg);
  }
  std::mutex handed_mutex;
  std::vector<std::pair<std::size_t, video::Frame>> handed;
  std::atomic<bool> done = false;
  std::atomic<int> bad_frames = 0, read = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (true) {
        std::optional<std::pair<std::size_t, video::Frame>> next;
        {
          std::lock_guard lock(handed_mutex);
          if (!handed.empty()) next = handed.back(), handed.pop_back();
        }
        if (!next) {
          if (done) return;
          std::this_thread::yield();
          continue;
        }
        if (next->second.jpeg != wanted[next->first]) ++bad_frames;
        ++read;
      }
    });
  }
  for (int i = 0; i < 24; ++i) {
    const std::size_t which = static_cast<std::size_t>(i) % pages.size();
    auto frame = owner->draw_frame(pages[which], {}, {});
    ASSERT_TRUE(frame) << frame.error().to_string();
    std::lock_guard lock(handed_mutex);
    handed.emplace_back(which, *frame);
  }
  *owner = Canvas{};  // its kept pixels go with it
  done = true;
  for (std::thread& thread : readers) thread.join();
  EXPECT_EQ(bad_frames, 0);
  EXPECT_EQ(read, 24);
}

}  // namespace
}  // namespace kirova::render
