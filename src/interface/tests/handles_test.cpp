// A Caster through its handle, against the loopback renderer: clones made and freed on many threads while
// calls run, and the last free that stops the cast as stop would.
#include <gtest/gtest.h>
#include <kirova/kirova.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/fake_renderer.h"
#include "engine/tests/quick_cast.h"
#include "engine/tests/test_faces.h"
#include "interface/scaffold.h"

namespace kirova::interface {
namespace {

using engine::testing::FakeRenderer;

CoreBuffer lowered_config(const std::string& description_url, const std::string& faces_dir) {
  wire::CastConfig config{
      .description_url = description_url,
      .faces_dir = faces_dir,
      .face = wire::FaceSelection{.face_id = "tiny", .style_id = std::nullopt, .options = {}},
      .port = 0,
      .fps = 2};
  return lowered(config);
}

class CasterHandles : public ::testing::Test {
 protected:
  // The caster reads HOME; the old value comes back so later tests in this process see their own.
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", faces_.home().c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  std::optional<std::string> saved_home_;

  // A cast started through the interface keeps the engine's 5 s limit on a frame, which a first draw
  // under a sanitizer on a loaded machine can pass: a start refused for that alone is tried again.
  std::uint64_t start() {
    for (int attempt = 1;; ++attempt) {
      CallStatus status{};
      auto handle = kirova_fn_constructor_caster_start(
          lowered_config(renderer_->description_url(), faces_.dir()), &status);
      if (status.code == 0) return handle;
      const std::string error(reinterpret_cast<const char*>(status.error_buf.data), status.error_buf.len);
      release_buffer(status.error_buf);
      const bool slow_draw =
          error.find("to draw") != std::string::npos || error.find("still being drawn") != std::string::npos;
      if (!slow_draw || attempt == 10) {
        ADD_FAILURE() << error;
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
  }

  engine::testing::TestFaces faces_;
  std::unique_ptr<FakeRenderer> renderer_ =
      std::make_unique<FakeRenderer>(FakeRenderer::Options{.pull_stream = true});
};

TEST_F(CasterHandles, ClonesAcrossThreadsAndTheLastFreeStopsTheCast) {
  const std::uint64_t handle = start();
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(renderer_->received("Play"));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([handle] {
      for (int i = 0; i < 50; ++i) {
        CallStatus status{};
        const std::uint64_t clone = kirova_fn_clone_caster(handle, &status);
        EXPECT_EQ(clone, handle);
        release_buffer(kirova_fn_method_caster_status(kirova_fn_clone_caster(handle, &status), &status));
        kirova_fn_method_caster_set_data(clone, buffer_of("n"), buffer_of(std::to_string(i)), &status);
        EXPECT_EQ(status.code, 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every call used up its clone: the application's reference is the only one left.
  EXPECT_EQ(counted<CasterObject>(handle)->count.load(), 1u);

  CallStatus status{};
  const std::uint64_t call = kirova_fn_clone_caster(handle, &status);
  kirova_fn_free_caster(handle, &status);
  EXPECT_FALSE(renderer_->received("Stop"));  // a call still holds it
  kirova_fn_free_caster(call, &status);
  EXPECT_TRUE(renderer_->received("Stop"));
  EXPECT_EQ(status.code, 0);
}

TEST_F(CasterHandles, AMethodWhoseArgumentFailsStillUsesUpItsReference) {
  const std::uint64_t handle = start();
  ASSERT_NE(handle, 0u);
  CallStatus status{};
  const std::uint8_t bad_tag = 2;
  kirova_fn_method_caster_set_face(kirova_fn_clone_caster(handle, &status), buffer_of("tiny"),
                                   buffer_of(std::span(&bad_tag, 1)),
                                   buffer_of(std::string_view("\0\0\0\0", 4)), &status);
  ASSERT_EQ(status.code, 2);
  const std::string message(reinterpret_cast<char*>(status.error_buf.data), status.error_buf.len);
  release_buffer(status.error_buf);
  EXPECT_EQ(message, "Failed to convert arg 'style_id':\nunexpected tag byte for Option");
  EXPECT_EQ(counted<CasterObject>(handle)->count.load(), 1u);
  status = {};
  kirova_fn_free_caster(handle, &status);
  EXPECT_TRUE(renderer_->received("Stop"));
}

TEST_F(CasterHandles, AFailedStartGivesNoHandle) {
  CallStatus status{};
  auto handle = kirova_fn_constructor_caster_start(
      lowered_config("http://127.0.0.1:1/description.xml", faces_.dir()), &status);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(status.code, 1);
  release_buffer(status.error_buf);
}

}  // namespace
}  // namespace kirova::interface
