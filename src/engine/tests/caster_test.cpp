// A whole cast against the loopback renderer: start, the setters from several threads at once, the
// recovery when the set goes and comes back, the schedule, and a stop that leaves no thread behind.
#include "engine/caster.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <ctime>
#include <latch>
#include <thread>

#include "engine/caster_handle.h"
#include "fake_renderer.h"
#include "quick_cast.h"
#include "stream/fd.h"
#include "test_faces.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using recovery::PhaseKind;
using testing::FakeRenderer;
using testing::thread_count;

using testing::eventually;

// Detached stream connections and render jobs end a moment after a stop.
bool threads_back_to(std::size_t count) {
  return eventually([count] { return thread_count() <= count; });
}

class CasterTest : public ::testing::Test {
 protected:
  CastConfig config(std::string face = "tiny") const {
    CastConfig config;
    config.description_url = renderer_->description_url();
    config.faces_dir = faces_.dir();
    config.face = faces::FaceSelection{std::move(face), std::nullopt, std::nullopt};
    return config;
  }

  base::Result<std::shared_ptr<Caster>> start(const CastConfig& config) {
    return Caster::start_with(config, testing::quick_settings(faces_.home()), testing::quick_frames());
  }

  testing::TestFaces faces_;
  std::unique_ptr<FakeRenderer> renderer_ =
      std::make_unique<FakeRenderer>(FakeRenderer::Options{.pull_stream = true});
};

TEST_F(CasterTest, CastsTakesSettersFromManyThreadsAndStopsClean) {
  const std::size_t threads_before = thread_count();
  // Once casting, the threads' own waits are far longer than any stop: a stop that sat one out, rather
  // than waking its thread, would be plain to see.
  auto settings = testing::quick_settings(faces_.home());
  settings.timings.poll_steady = 10min;
  auto frames = testing::quick_frames();
  frames.pass_wait = 10min;
  frames.session_redraw = 10min;
  auto started = Caster::start_with(config(), settings, frames);
  ASSERT_TRUE(started) << started.error().to_string();
  auto caster = *started;
  EXPECT_EQ(renderer_->actions(), (std::vector<std::string>{"SetAVTransportURI", "Play"}));
  EXPECT_EQ(renderer_->uri(), fmt::format("http://127.0.0.1:{}/live.ts", caster->port()));
  auto first = caster->status();
  EXPECT_EQ(first.stream_url, renderer_->uri());
  EXPECT_EQ(first.tv_name, "Fake TV");
  EXPECT_FALSE(caster->current_frame().empty());

  EXPECT_TRUE(eventually([&] { return caster->status().phase.is(PhaseKind::Casting); }));
  EXPECT_TRUE(eventually([&] { return renderer_->streamed_bytes() > 0; }));

  const std::uint64_t redraws = caster->status().redraws;
  std::latch go(4);
  std::vector<std::thread> callers;
  callers.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(caster->set_data("n", std::to_string(i)));
  });
  callers.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(caster->set_sessions({.hours = 1.0 + i, .agents = std::nullopt}));
      EXPECT_TRUE(caster->set_care({{"dim_at_night", i % 2 ? "true" : "false"}}));
    }
  });
  callers.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(caster->set_face("tiny", i % 2 ? "dark" : "main", {}));
      // Either lands on the face it copied or reports the switch in between.
      auto set = caster->set_options({});
      if (!set) {
        EXPECT_EQ(set.error().to_string(), "the face changed while setting options; set them again");
      }
    }
  });
  callers.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; i < 50; ++i) {
      EXPECT_FALSE(caster->current_frame().empty());
      EXPECT_GE(caster->status().redraws, redraws);
    }
  });
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }));

  const auto before_stop = std::chrono::steady_clock::now();
  std::thread other([&] { caster->stop(); });
  caster->stop();
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before_stop, 5min);  // half the threads' waits: only a hang
  EXPECT_EQ(renderer_->actions().back(), "Stop");
  auto stopped = caster->status();
  EXPECT_TRUE(stopped.phase.is(PhaseKind::Stopped));
  EXPECT_EQ(stopped.tv_state, "STOPPED");
  EXPECT_EQ(stopped.tv_error, std::nullopt);
  EXPECT_FALSE(caster->current_frame().empty());  // still answers
  EXPECT_TRUE(caster->set_data("n", "1"));        // still checks and stores
  caster.reset();
  started->reset();
  renderer_.reset();  // its stream reader too
  EXPECT_TRUE(threads_back_to(threads_before))
      << thread_count() << " threads, " << threads_before << " before";
}

TEST_F(CasterTest, SettersCheckTheirInput) {
  auto started = start(config());
  ASSERT_TRUE(started) << started.error().to_string();
  auto& caster = **started;
  EXPECT_FALSE(caster.set_face("nowhere", std::nullopt, {}));
  EXPECT_FALSE(caster.set_face("tiny", "nostyle", {}));
  EXPECT_FALSE(caster.set_data("n", "{"));
  EXPECT_FALSE(caster.set_data("n", std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(caster.set_data("absent", "null"));
  EXPECT_FALSE(caster.set_sessions({.hours = 9000, .agents = std::nullopt}));
  EXPECT_FALSE(caster.set_sessions({.hours = 1, .agents = std::vector<std::string>{"nobody"}}));
  EXPECT_FALSE(caster.set_care({{"night_brightness", "42"}}));
  EXPECT_TRUE(caster.set_image("absent", {}));

  const std::vector<std::uint8_t> pixel = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
      0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  for (int i = 0; i < 16; ++i) {
    auto set = caster.set_image(fmt::format("i{}", i), pixel);
    ASSERT_TRUE(set) << set.error().to_string();
  }
  auto seventeenth = caster.set_image("i16", pixel);
  ASSERT_FALSE(seventeenth);
  EXPECT_EQ(seventeenth.error().to_string(), "image \"i16\": already showing 16 images; remove one first");
  EXPECT_TRUE(caster.set_image("i3", pixel));  // a key already shown may be replaced
  EXPECT_TRUE(caster.set_image("i3", {}));
  EXPECT_TRUE(caster.set_image("i16", pixel));
}

TEST_F(CasterTest, ARefusedStartStopsTheSetAndEverything) {
  const std::size_t threads_before = thread_count();
  renderer_->refuse("SetAVTransportURI", "714");
  auto started = start(config());
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().to_string().find("714"), std::string::npos) << started.error().to_string();
  EXPECT_EQ(renderer_->actions(), (std::vector<std::string>{"SetAVTransportURI", "Stop"}));
  EXPECT_TRUE(threads_back_to(threads_before));

  // Worded for people through start.
  auto worded = Caster::start(config());
  ASSERT_FALSE(worded);
  EXPECT_EQ(worded.error().to_string().find("SetAVTransportURI failed"), std::string::npos);
}

TEST_F(CasterTest, StartFailuresInTheirOrder) {
  auto missing = start(config("nowhere"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(renderer_->actions().empty());

  stream::UniqueFd taken(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &size);
  auto busy = config();
  busy.port = ntohs(address.sin_port);
  auto refused = start(busy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), fmt::format("port {}: Address already in use", busy.port));
  EXPECT_TRUE(renderer_->actions().empty());
}

TEST_F(CasterTest, RecoversWhenTheSetComesBack) {
  auto started = start(config());
  ASSERT_TRUE(started) << started.error().to_string();
  auto& caster = **started;
  ASSERT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Casting); }));
  // The set is told the face's name as the stream's title, at the start and at every recast.
  EXPECT_NE(renderer_->metadata().find("<dc:title>Tiny</dc:title>"), std::string::npos)
      << renderer_->metadata();
  renderer_->set_down(true);
  ASSERT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Reconnecting); }))
      << caster.status().phase.resumes_at;
  EXPECT_TRUE(caster.status().tv_error.has_value());
  renderer_->set_down(false);
  ASSERT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Casting); }));
  EXPECT_EQ(caster.status().tv_error, std::nullopt);
  EXPECT_NE(renderer_->metadata().find("<dc:title>Tiny</dc:title>"), std::string::npos)
      << renderer_->metadata();
  caster.stop();
  EXPECT_EQ(renderer_->actions().back(), "Stop");
}

// A set that stops reading our stream and goes on saying PLAYING is told Stop and given the stream
// again: taking its word that it plays would leave it dark, recast after recast.
TEST_F(CasterTest, ASetThatHangsInPlayingIsGivenTheStreamAgain) {
  auto settings = testing::quick_settings(faces_.home());
  settings.timings.no_stream_limit = 500ms;
  auto started = Caster::start_with(config(), settings, testing::quick_frames());
  ASSERT_TRUE(started) << started.error().to_string();
  auto& caster = **started;
  ASSERT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Casting); }));
  ASSERT_TRUE(eventually([&] { return renderer_->streamed_bytes() > 0; }));
  const auto given_before = std::ranges::count(renderer_->actions(), "SetAVTransportURI");
  renderer_->stall_pull();
  // Our side gives up on the stalled connection after its send limits (half a minute at most).
  ASSERT_TRUE(eventually(
      [&] { return std::ranges::count(renderer_->actions(), "SetAVTransportURI") > given_before; }, 5min));
  const auto actions = renderer_->actions();
  auto given = std::find(actions.rbegin(), actions.rend(), "SetAVTransportURI");
  ASSERT_NE(given, actions.rend());
  EXPECT_EQ(*std::find_if(given + 1, actions.rend(),
                          [](auto& a) { return a != "GetTransportInfo" && a != "GetMediaInfo"; }),
            "Stop");
  const auto streamed = renderer_->streamed_bytes();
  EXPECT_TRUE(eventually([&] { return renderer_->streamed_bytes() > streamed; }, 2min));
  EXPECT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Casting); }, 2min));
  caster.stop();
}

TEST_F(CasterTest, OutsideTheScheduleNothingIsSentAndStopSendsNothing) {
  // The schedule is read at one fixed moment, so the hour cannot turn during the test; counting the
  // reads shows the engine thread going round, sending nothing.
  const std::time_t moment = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&moment, &local);
  auto reads = std::make_shared<std::atomic<int>>(0);
  const WallClock fixed = [moment, reads] {
    reads->fetch_add(1);
    return moment;
  };
  auto off = config();
  off.care = {{"cast_schedule", "true"},
              {"cast_from", std::to_string((local.tm_hour + 2) % 24)},
              {"cast_until", std::to_string((local.tm_hour + 3) % 24)}};
  auto settings = testing::quick_settings(faces_.home());
  settings.schedule_wait_cap = 20ms;  // a pass every 20 ms while off
  auto started = Caster::start_with(off, settings, testing::quick_frames(), fixed);
  ASSERT_TRUE(started) << started.error().to_string();
  auto& caster = **started;
  EXPECT_TRUE(caster.status().phase.is(PhaseKind::ScheduledOff));
  EXPECT_FALSE(caster.status().phase.resumes_at.empty());            // written in the process's clock format
  EXPECT_TRUE(eventually([&] { return reads->load() >= 6; }, 60s));  // the start's read and five passes
  EXPECT_TRUE(caster.status().phase.is(PhaseKind::ScheduledOff));
  caster.stop();
  EXPECT_TRUE(renderer_->actions().empty());
  EXPECT_TRUE(caster.status().phase.is(PhaseKind::Stopped));
}

TEST_F(CasterTest, TheLastHandleStopsTheCast) {
  const std::size_t threads_before = thread_count();
  auto started = start(config());
  ASSERT_TRUE(started) << started.error().to_string();
  CasterHandle first = make_handle(std::move(*started));
  CasterHandle call = clone_handle(first);
  release_handle(first);
  EXPECT_FALSE(renderer_->received("Stop"));  // a call still holds it
  EXPECT_TRUE(caster_of(call).set_data("n", "2"));
  release_handle(call);
  EXPECT_EQ(renderer_->actions().back(), "Stop");
  renderer_.reset();
  EXPECT_TRUE(threads_back_to(threads_before));
}

}  // namespace
}  // namespace kirova::engine
