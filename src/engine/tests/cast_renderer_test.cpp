// A whole cast of the default face to a real renderer (gmediarender) in a network namespace of the
// test's own, our side in a second one: start, the stream pulled, redraws, the set killed and brought
// back, and a stop that tells the set and leaves no thread behind. The whole cast runs on a thread that
// entered our namespace, so every thread it starts (and every socket) lives there too.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/peers.h"
#include "dlna/actions.h"
#include "dlna/http.h"
#include "dlna/tests/netns.h"
#include "engine/caster.h"
#include "fake_renderer.h"
#include "quick_cast.h"
#include "test_faces.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using dlna::testing::ChildProcess;
using dlna::testing::NetnsPair;
using recovery::PhaseKind;

constexpr const char* kUdn = "uuid:7d3c2a41-kirova-cast-test";
constexpr const char* kDescriptionUrl = "http://192.0.2.1:49494/description.xml";

using testing::eventually;

class CastToRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
    std::string why;
    pair_ = NetnsPair::make(&why);
    if (!pair_) GTEST_SKIP() << "cannot make network namespaces: " << why;
    log_ = faces_.dir() / "gmediarender.log";
    start_renderer();
    bool up = false;
    NetnsPair::run_in(pair_->our_ns, [&] { up = renderer_answers(20s); });
    if (!up) KIROVA_PEER_MISSING() << "gmediarender did not come up: " << log();
  }

  void TearDown() override {
    renderer_.reset();  // before the namespaces go
    pair_.reset();
  }

  void start_renderer() {
    renderer_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"ip", "netns", "exec", pair_->renderer_ns, "gmediarender", "-I",
                                 pair_->renderer_if, "-f", "TestTV", "-u", std::string(kUdn).substr(5),
                                 "--gstout-videosink=fakesink", "--gstout-audiosink=fakesink",
                                 "--logfile=stdout"},
        log_.string());
  }

  static bool renderer_answers(std::chrono::milliseconds limit) {
    return eventually([] { return dlna::Device::fetch(kDescriptionUrl, 1s).has_value(); }, limit);
  }

  std::string log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the body in our namespace.
  void ours(const std::function<void()>& body) {
    ASSERT_TRUE(NetnsPair::run_in(pair_->our_ns, body)) << "cannot enter our namespace";
  }

  testing::TestFaces faces_;
  std::unique_ptr<NetnsPair> pair_;
  fs::path log_;
  std::unique_ptr<ChildProcess> renderer_;
};

// Open connections to our stream port from the renderer's address, as this thread's namespace sees them.
int renderer_connections(std::uint16_t port) {
  std::ifstream tcp("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the header
  int count = 0;
  // "192.0.2.1" in the kernel's byte order, and ESTABLISHED.
  const std::string local_port = fmt::format(":{:04X}", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(local_port) && remote.starts_with("010200C0:") && state == "01") ++count;
  }
  return count;
}

std::string frame_jpeg(std::uint16_t port) {
  auto got = dlna::HttpClient().get(fmt::format("http://127.0.0.1:{}/frame.jpg", port), 2s);
  if (!got || got->status != 200) return {};
  return got->body;
}

TEST_F(CastToRendererTest, CastsRedrawsRecoversAndStops) {
  ours([this] {
    faces_.add_session();
    const std::size_t threads_before = testing::thread_count();

    CastConfig config;
    config.description_url = kDescriptionUrl;
    config.faces_dir = faces_.dir();
    config.face = faces::FaceSelection{"agents", std::nullopt, std::nullopt};
    config.session_hours = 24;
    // A real set answers a little slower than the loopback one; the first poll comes late enough that
    // the status read right after start still shows Connecting.
    EngineSettings settings = testing::quick_settings(faces_.home());
    settings.refind_time = 1s;
    settings.timings.poll_connecting = 1s;
    settings.timings.no_answer_limit = 1s;
    FrameTimings frames = testing::quick_frames();

    auto started = Caster::start_with(config, settings, frames);
    ASSERT_TRUE(started) << started.error().to_string();
    auto caster = *started;
    const std::uint16_t port = caster->port();

    // Start returned once the set took the URL; it has not said PLAYING yet.
    auto first = caster->status();
    EXPECT_TRUE(first.phase.is(PhaseKind::Connecting));
    EXPECT_EQ(first.redraws, 1u);
    EXPECT_EQ(first.tv_name, "TestTV");
    EXPECT_EQ(first.stream_url, fmt::format("http://192.0.2.2:{}/live.ts", port));

    ASSERT_TRUE(eventually([&] { return renderer_connections(port) > 0; }, 15s)) << log();
    ASSERT_TRUE(eventually([&] { return caster->status().phase.is(PhaseKind::Casting); }, 15s))
        << caster->status().tv_state << "\n"
        << log();
    EXPECT_EQ(caster->status().tv_state, "PLAYING");

    // The sessions: hiding every agent takes the session card away.
    std::string before = frame_jpeg(port);
    ASSERT_FALSE(before.empty());
    std::uint64_t redraws = caster->status().redraws;
    ASSERT_TRUE(caster->set_sessions({.hours = 24, .agents = std::vector<std::string>{}}));
    EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }, 5s));
    EXPECT_NE(frame_jpeg(port), before);

    // The data: the default face shows none, so a face that does is switched to first.
    redraws = caster->status().redraws;
    ASSERT_TRUE(caster->set_face("tiny", std::nullopt, {}));
    EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }, 5s));
    before = frame_jpeg(port);
    redraws = caster->status().redraws;
    ASSERT_TRUE(caster->set_data("n", "2"));
    EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }, 5s));
    EXPECT_NE(frame_jpeg(port), before);
    const auto current = caster->current_frame();
    EXPECT_EQ(std::string(current.begin(), current.end()), frame_jpeg(port));

    // The set goes away and comes back: the cast finds it again by itself.
    renderer_.reset();
    EXPECT_TRUE(eventually([&] { return caster->status().phase.is(PhaseKind::Reconnecting); }, 10s));
    EXPECT_TRUE(caster->status().tv_error.has_value());
    start_renderer();
    EXPECT_TRUE(renderer_answers(20s)) << log();
    EXPECT_TRUE(eventually([&] { return caster->status().phase.is(PhaseKind::Casting); }, 30s))
        << caster->status().tv_error.value_or("") << "\n"
        << log();
    EXPECT_EQ(caster->status().tv_error, std::nullopt);

    const auto stop_began = std::chrono::steady_clock::now();
    caster->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_began, 20s);  // generous for a busy machine
    auto stopped = caster->status();
    EXPECT_TRUE(stopped.phase.is(PhaseKind::Stopped));
    EXPECT_EQ(stopped.tv_state, "STOPPED");
    auto device = dlna::Device::fetch(kDescriptionUrl, 2s);
    ASSERT_TRUE(device);
    EXPECT_EQ(dlna::get_transport_info(*device).value_or(""), "STOPPED");

    caster.reset();
    started->reset();
    EXPECT_TRUE(eventually([&] { return testing::thread_count() <= threads_before; }, 5s))
        << testing::thread_count() << " threads, " << threads_before << " before";
  });
}

}  // namespace
}  // namespace kirova::engine
