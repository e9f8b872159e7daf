// The frame thread running on its own while setters write the Scene from several threads and readers take
// the status and the frame; stop ends it quickly and leaves no thread behind.
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/frame_pipeline.h"
#include "engine/previews.h"
#include "engine/tests/engine_folder.h"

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

class FrameThreadTest : public testing::EngineFolder {};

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
  timings.pass_wait = 20ms;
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

  // The last values are drawn within a few passes.
  bool drawn = false;
  for (int i = 0; i < 500 && !drawn; ++i) {
    std::this_thread::sleep_for(10ms);
    drawn = shared.status->copy().redraws > 1 && !shared.status->copy().face_error;
  }
  writing.store(false);
  reader.join();
  EXPECT_TRUE(drawn);

  auto stopping = std::chrono::steady_clock::now();
  stop->store(true);
  shared.wake->notify();
  frames.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
  EXPECT_TRUE(threads_at_most(before)) << thread_count() << " threads, " << before << " before";
}

TEST_F(FrameThreadTest, StopDuringADrawingEndsTheLoopAfterThatPass) {
  make_face("slow", std::string(testing::TITLE_PAGE) + std::string(testing::SLOW_LOOP));
  auto opened = open_face(folders(), config("slow"), settings());
  ASSERT_TRUE(opened) << opened.error().to_string();
  opened->scene.care = testing::quiet_care();
  auto stop = std::make_shared<StopFlag>(false);
  FrameShared shared{std::make_shared<Scene>(std::move(opened->scene)), std::make_shared<Wake>(), stop,
                     std::make_shared<LiveStatus>(CastStatus{}), std::make_shared<FrameSlot>(opened->frame)};
  std::thread frames(frame_thread, std::move(opened->face), shared, FrameTimings{});
  {
    auto scene = shared.scene->lock();
    scene->data["title"] = "one";
    shared.wake->notify();
  }
  std::this_thread::sleep_for(100ms);  // the pass is drawing now
  stop->store(true);
  shared.wake->notify();
  frames.join();
  // The pass that was drawing finished and published before the loop ended.
  EXPECT_EQ(shared.status->copy().redraws, 2u);
  EXPECT_NE(shared.slot->current(), opened->frame);
}

TEST_F(FrameThreadTest, PreviewsFromSeveralThreadsShareTheCache) {
  make_face("plain", testing::TITLE_PAGE);
  make_face("other", testing::TITLE_PAGE);
  PreviewCache cache;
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
