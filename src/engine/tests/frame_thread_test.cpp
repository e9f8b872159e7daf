// The frame thread running on its own while setters write the Scene from several threads and readers take
// the status and the frame; stop ends it quickly and leaves no thread behind.
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/frame_pipeline.h"
#include "engine/previews.h"
#include "engine/render_job.h"
#include "engine/tests/engine_folder.h"

// cairo hands clip records between threads through lock-free pools whose atomics ThreadSanitizer can't
// see (the library isn't built with it), so its memcpy into a recycled record reads as a race between two
// frames' drawings, each on its own surface. Only calls made from inside cairo are left out.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcairo.so.2\n"; }

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;

std::size_t thread_count() {
  std::size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// Threads of earlier tests may still be ending, so the count may fall below what it was.
bool threads_at_most(std::size_t count) {
  for (int i = 0; i < 300; ++i) {
    if (thread_count() <= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Drawings that stop as they start until the test lets them go, so a test knows a drawing is under way.
class HeldDrawings {
 public:
  void arrive() {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait_for(lock, 60s, [&] { return released_; });
  }
  // Whether a drawing started within a generous limit.
  bool wait_started() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return started_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

class FrameThreadTest : public testing::EngineFolder {
 protected:
  // The frame one pass draws of face `id` with `data` and quiet care, on an opened face of its own.
  std::vector<std::uint8_t> frame_of(const std::string& id, const DataMap& data) {
    auto opened = open_face(folders(), config(id), settings());
    EXPECT_TRUE(opened) << opened.error().to_string();
    if (!opened) return {};
    opened->scene.care = testing::quiet_care();
    opened->scene.data = data;
    FrameShared shared{std::make_shared<Scene>(std::move(opened->scene)), std::make_shared<Wake>(),
                       std::make_shared<StopFlag>(false), std::make_shared<LiveStatus>(CastStatus{}),
                       std::make_shared<FrameSlot>(opened->frame)};
    EXPECT_TRUE(frame_pass(opened->face, shared));
    return shared.slot->current()->jpeg;
  }
};

TEST_F(FrameThreadTest, RedrawsWhileSettersWriteAndStopsWithoutLeavingThreads) {
  make_face("plain",
            "<body style=\"background:#123\"><p style=\"color:#fff;font-family:Inter\">"
            "{% for key, value in data | dictsort %}{{ key }}={{ value }} {% endfor %}</p></body>");
  auto opened = open_face(folders(), config("plain"), settings());
  ASSERT_TRUE(opened) << opened.error().to_string();
  opened->scene.care = testing::quiet_care();
  const auto before = thread_count();

  auto stop = std::make_shared<StopFlag>(false);
  FrameShared shared{std::make_shared<Scene>(std::move(opened->scene)), std::make_shared<Wake>(), stop,
                     std::make_shared<LiveStatus>(CastStatus{}), std::make_shared<FrameSlot>(opened->frame)};
  FrameTimings timings;
  // Passes come from the setters' wake-ups alone; a stop that sat out this wait would be plain to see.
  timings.pass_wait = 10min;
  std::thread frames(frame_thread, std::move(opened->face), shared, timings);

  std::atomic<bool> writing{true};
  std::vector<std::thread> setters;
  for (int t = 0; t < 3; ++t) {
    setters.emplace_back([&shared, t] {
      for (int i = 0; i < 15; ++i) {
        {
          auto scene = shared.scene->lock();
          scene->data[fmt::format("k{}", t)] = i;
          shared.wake->notify();  // under the Scene lock, as the setters do
        }
        std::this_thread::sleep_for(3ms);
      }
    });
  }
  std::thread reader([&] {
    while (writing.load()) {
      auto status = shared.status->copy();
      auto frame = shared.slot->current();
      EXPECT_GE(status.redraws, 1u);
      EXPECT_FALSE(frame->jpeg.empty());
      std::this_thread::sleep_for(1ms);
    }
  });
  for (auto& setter : setters) setter.join();

  // The last values are drawn within a few passes: the frame shown is the one those values make.
  const auto last = frame_of("plain", {{"k0", 14}, {"k1", 14}, {"k2", 14}});
  ASSERT_FALSE(last.empty());
  bool drawn = false;
  for (int i = 0; i < 3000 && !drawn; ++i) {
    std::this_thread::sleep_for(10ms);
    drawn = shared.slot->current()->jpeg == last && !shared.status->copy().face_error;
  }
  writing.store(false);
  reader.join();
  EXPECT_TRUE(drawn);
  EXPECT_GT(shared.status->copy().redraws, 1u);

  auto stopping = std::chrono::steady_clock::now();
  stop->store(true);
  shared.wake->notify();
  frames.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5min);  // half the pass wait: only a hang
  EXPECT_TRUE(threads_at_most(before)) << thread_count() << " threads, " << before << " before";
}

TEST_F(FrameThreadTest, StopDuringADrawingEndsTheLoopAfterThatPass) {
  make_face("plain", testing::TITLE_PAGE);
  auto opened = open_face(folders(), config("plain"), settings());
  ASSERT_TRUE(opened) << opened.error().to_string();
  opened->scene.care = testing::quiet_care();
  // The pass's drawing is held until the stop is set, and never given up on however long it takes.
  auto held = std::make_shared<HeldDrawings>();
  opened->face.gate.on_drawing = [held] { held->arrive(); };
  opened->face.gate.limit = 10min;
  auto stop = std::make_shared<StopFlag>(false);
  FrameShared shared{std::make_shared<Scene>(std::move(opened->scene)), std::make_shared<Wake>(), stop,
                     std::make_shared<LiveStatus>(CastStatus{}), std::make_shared<FrameSlot>(opened->frame)};
  std::thread frames(frame_thread, std::move(opened->face), shared, FrameTimings{});
  {
    auto scene = shared.scene->lock();
    scene->data["title"] = "one";
    shared.wake->notify();
  }
  const bool drawing = held->wait_started();  // the pass is drawing now
  stop->store(true);
  shared.wake->notify();
  held->release();
  frames.join();
  ASSERT_TRUE(drawing);
  // The pass that was drawing finished and published before the loop ended.
  EXPECT_EQ(shared.status->copy().redraws, 2u);
  EXPECT_NE(shared.slot->current(), opened->frame);
}

// A drawing given up on at the limit goes on until it ends, so the process may exit under it: what the
// drawing reads must outlive the process's static destructors. The drawing here never ends; the counts
// are relaxed so that the race detector sees no order between the drawing and the exit.
TEST_F(FrameThreadTest, TheProcessExitsCleanlyUnderADrawingGivenUpOn) {
  make_face("plain",
            "<body style=\"background:#123\"><p style=\"color:#fff;font-family:Inter\">"
            "{% for i in range(3) %}{{ i | string | upper }}{% endfor %}</p></body>");
  auto opened = open_face(folders(), config("plain"), settings());
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto job = std::make_shared<const RenderJob>(RenderJob{opened->face.canvas,
                                                         opened->face.selected.template_path(),
                                                         opened->face.last_view,
                                                         nullptr,
                                                         care::CareFrame{},
                                                         {}});
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto passes = std::make_shared<std::atomic<int>>(0);
        auto given_up = run_gated(RenderGate{.limit = 1ms}, [job, passes]() -> base::Result<RenderResult> {
          for (;;) {
            if (!render_job(*job)) return base::fail("the drawing failed");
            passes->fetch_add(1, std::memory_order_relaxed);
          }
        });
        for (int i = 0; i < 60000 && passes->load(std::memory_order_relaxed) < 2; ++i)
          std::this_thread::sleep_for(1ms);
        std::exit(!given_up && passes->load(std::memory_order_relaxed) >= 2 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameThreadTest, PreviewsFromSeveralThreadsShareTheCache) {
  make_face("plain", testing::TITLE_PAGE);
  make_face("other", testing::TITLE_PAGE);
  PreviewCache cache(10min);  // the drawings share the cache; none is given up on, however busy the machine
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        auto jpeg = cache.render(
            app().string(), user().string(),
            {.face_id = t % 2 ? "plain" : "other", .style_id = std::nullopt, .options = std::nullopt},
            {{"title", fmt::format("\"{}\"", i)}}, 2.0, {}, std::nullopt);
        if (!jpeg || jpeg->empty()) failures.fetch_add(1);
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cache.cached_folders().size(), 2u);
}

}  // namespace
}  // namespace kirova::engine
