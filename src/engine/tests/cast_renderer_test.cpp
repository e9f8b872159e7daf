// A whole cast of the default face to a real renderer (gmediarender, and rygel for a set that describes a
// later AVTransport version) in a network namespace of the test's own, our side in a second one: start,
// the stream pulled, redraws, the set killed and brought back, and a stop that tells the set and leaves
// no thread behind. The whole cast runs on a thread that entered our namespace, so every thread it starts
// (and every socket) lives there too.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/peers.h"
#include "dlna/actions.h"
#include "dlna/discover.h"
#include "dlna/http.h"
#include "dlna/tests/netns.h"
#include "dlna/tests/renderer_peer.h"
#include "engine/caster.h"
#include "fake_renderer.h"
#include "quick_cast.h"
#include "test_faces.h"
#include "video/tests/command.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using dlna::testing::NetnsPair;
using recovery::PhaseKind;

constexpr const char* kUdn = "uuid:7d3c2a41-kirova-cast-test";

using dlna::testing::RendererKind;
using dlna::testing::RendererPeer;
using testing::eventually;

class CastToRendererTest : public ::testing::Test {
 protected:
  explicit CastToRendererTest(RendererKind kind = RendererKind::gmediarender) : kind_(kind) {}

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
    std::string why;
    pair_ = NetnsPair::make(&why);
    if (!pair_) GTEST_SKIP() << "cannot make network namespaces: " << why;
    char folder[] = "/tmp/kirova-renderer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    renderer_ = std::make_unique<RendererPeer>(kind_, *pair_, folder_, "TestTV", kUdn);
    renderer_->start();
    if (!renderer_->answers(60s))
      KIROVA_PEER_MISSING() << dlna::testing::program_of(kind_) << " did not come up: " << renderer_->log();
  }

  void TearDown() override {
    renderer_.reset();  // before the namespaces go
    pair_.reset();
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // Runs the body in our namespace.
  void ours(const std::function<void()>& body) {
    ASSERT_TRUE(NetnsPair::run_in(pair_->our_ns, body)) << "cannot enter our namespace";
  }

  // Starts the cast; it has returned once the set took the URL, before the set says PLAYING.
  std::shared_ptr<Caster> start_cast() {
    CastConfig config;
    config.description_url = renderer_->description_url();
    config.faces_dir = faces_.dir();
    config.face = faces::FaceSelection{"agents", std::nullopt, std::nullopt};
    config.session_hours = 24;
    // A real set answers a little slower than the loopback one; the first poll comes late enough that
    // the status read right after start still shows Connecting.
    EngineSettings settings = testing::quick_settings(faces_.home());
    settings.refind_time = 1s;
    settings.timings.poll_connecting = 1s;
    settings.timings.no_answer_limit = 1s;
    auto started = Caster::start_with(config, settings, testing::quick_frames());
    EXPECT_TRUE(started) << started.error().to_string();
    if (!started) return nullptr;
    auto first = (*started)->status();
    EXPECT_TRUE(first.phase.is(PhaseKind::Connecting));
    EXPECT_EQ(first.redraws, 1u);
    EXPECT_EQ(first.tv_name, "TestTV");
    EXPECT_EQ(first.stream_url, fmt::format("http://192.0.2.2:{}/live.ts", (*started)->port()));
    return *started;
  }

  // The set pulls the stream and says PLAYING.
  void plays(Caster& caster);
  // The set goes away and comes back: the cast finds it again by itself.
  void recovers_after_a_kill(Caster& caster);
  // A stop that tells the set.
  void stops(Caster& caster);

  RendererKind kind_;
  testing::TestFaces faces_;
  std::unique_ptr<NetnsPair> pair_;
  fs::path folder_;
  std::unique_ptr<RendererPeer> renderer_;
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

void CastToRendererTest::plays(Caster& caster) {
  const std::uint16_t port = caster.port();
  ASSERT_TRUE(eventually([&] { return renderer_connections(port) > 0; }, 120s)) << renderer_->log();
  ASSERT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Casting); }, 120s))
      << caster.status().tv_state << "\n"
      << renderer_->log();
  EXPECT_EQ(caster.status().tv_state, "PLAYING");
}

void CastToRendererTest::recovers_after_a_kill(Caster& caster) {
  renderer_->kill();
  EXPECT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Reconnecting); }, 120s));
  EXPECT_TRUE(caster.status().tv_error.has_value());
  renderer_->start();
  EXPECT_TRUE(renderer_->answers(60s)) << renderer_->log();
  EXPECT_TRUE(eventually([&] { return caster.status().phase.is(PhaseKind::Casting); }, 120s))
      << caster.status().tv_error.value_or("") << "\n"
      << renderer_->log();
  EXPECT_EQ(caster.status().tv_error, std::nullopt);
}

void CastToRendererTest::stops(Caster& caster) {
  const auto stop_began = std::chrono::steady_clock::now();
  caster.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, 5min);  // only a hang takes this long
  auto stopped = caster.status();
  EXPECT_TRUE(stopped.phase.is(PhaseKind::Stopped));
  EXPECT_EQ(stopped.tv_state, "STOPPED");
  auto device = dlna::Device::fetch(renderer_->description_url(), 2s);
  ASSERT_TRUE(device);
  // rygel was once seen to say PLAYING right after it had answered Stop (its pipeline's state changes
  // are its own); the stream is gone by now, so a set that still says so later has not stopped.
  std::string state;
  EXPECT_TRUE(eventually(
      [&] {
        state = dlna::get_transport_info(*device).value_or("");
        return state == "STOPPED";
      },
      30s))
      << state << "\n"
      << renderer_->log();
}

TEST_F(CastToRendererTest, CastsRedrawsRecoversAndStops) {
  ours([this] {
    faces_.add_session();
    const std::size_t threads_before = testing::thread_count();

    auto caster = start_cast();
    ASSERT_TRUE(caster);
    const std::uint16_t port = caster->port();
    plays(*caster);
    if (HasFatalFailure()) return;

    // The sessions: hiding every agent takes the session card away.
    std::string before = frame_jpeg(port);
    ASSERT_FALSE(before.empty());
    std::uint64_t redraws = caster->status().redraws;
    ASSERT_TRUE(caster->set_sessions({.hours = 24, .agents = std::vector<std::string>{}}));
    EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }, 120s));
    EXPECT_NE(frame_jpeg(port), before);

    // The data: the default face shows none, so a face that does is switched to first.
    redraws = caster->status().redraws;
    ASSERT_TRUE(caster->set_face("tiny", std::nullopt, {}));
    EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }, 120s));
    before = frame_jpeg(port);
    redraws = caster->status().redraws;
    ASSERT_TRUE(caster->set_data("n", "2"));
    EXPECT_TRUE(eventually([&] { return caster->status().redraws > redraws; }, 120s));
    EXPECT_NE(frame_jpeg(port), before);
    const auto current = caster->current_frame();
    EXPECT_EQ(std::string(current.begin(), current.end()), frame_jpeg(port));

    recovers_after_a_kill(*caster);
    stops(*caster);

    caster.reset();
    EXPECT_TRUE(eventually([&] { return testing::thread_count() <= threads_before; }, 120s))
        << testing::thread_count() << " threads, " << threads_before << " before";
  });
}

// What the set plays, as it says itself.
bool set_plays(const std::string& description_url, const std::string& url) {
  auto device = dlna::Device::fetch(description_url, 10s);
  if (!device) return false;
  auto state = dlna::get_transport_info(*device);
  auto uri = dlna::get_media_info(*device);
  return state && *state == "PLAYING" && uri && *uri == url;
}

// Our side's address moves under a running cast: a new lease (the old address gone, a new one given),
// then a link that drops for 5 s and comes back with yet another address, as a Wi-Fi switch does. Each
// time the set is given the stream at the address it can reach us on now and plays again, with no click.
TEST_F(CastToRendererTest, FollowsOurAddressAcrossANewLeaseAndALinkDrop) {
  ours([this] {
    auto caster = start_cast();
    ASSERT_TRUE(caster);
    const std::uint16_t port = caster->port();
    plays(*caster);
    if (HasFatalFailure()) return;
    auto ip = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"ip", "-n", pair_->our_ns});
      EXPECT_EQ(dlna::testing::run_program(args), 0) << fmt::format("{}", fmt::join(args, " "));
    };
    auto plays_from = [&](const std::string& address) {
      const std::string url = fmt::format("http://{}:{}/live.ts", address, port);
      EXPECT_TRUE(eventually([&] { return caster->status().stream_url == url; }, 120s))
          << caster->status().stream_url;
      EXPECT_TRUE(eventually([&] { return set_plays(renderer_->description_url(), url); }, 120s))
          << renderer_->log();
      EXPECT_TRUE(eventually(
          [&] { return caster->status().phase.is(PhaseKind::Casting) && renderer_connections(port) > 0; },
          120s))
          << static_cast<int>(caster->status().phase.kind) << " " << caster->status().tv_state;
    };

    ip({"addr", "del", "192.0.2.2/24", "dev", pair_->our_if});
    ip({"addr", "add", "192.0.2.3/24", "dev", pair_->our_if});
    plays_from("192.0.2.3");

    ip({"link", "set", pair_->our_if, "down"});
    std::this_thread::sleep_for(5s);  // the drop itself, not a wait for anything
    ip({"addr", "del", "192.0.2.3/24", "dev", pair_->our_if});
    ip({"addr", "add", "192.0.2.4/24", "dev", pair_->our_if});
    ip({"link", "set", pair_->our_if, "up"});
    ip({"route", "replace", "224.0.0.0/4", "dev", pair_->our_if});
    plays_from("192.0.2.4");

    // A person's Stop on the set while the stream flows still stops it for good.
    auto device = dlna::Device::fetch(renderer_->description_url(), 10s);
    ASSERT_TRUE(device);
    ASSERT_TRUE(dlna::stop(*device));
    EXPECT_TRUE(
        eventually([&] { return caster->status().phase.is_failed(recovery::FailKind::StoppedOnTv); }, 120s));
    caster->stop();
  });
}

// The caster as a process of its own, for the test that freezes it: it enters the namespace it is
// given, casts to the set and writes its phase and stream URL into a file until it is killed.
TEST(CastChild, DISABLED_CastsUntilKilled) {
  const char* ns = std::getenv("KIROVA_CAST_CHILD_NS");
  const char* url = std::getenv("KIROVA_CAST_CHILD_URL");
  const char* status_path = std::getenv("KIROVA_CAST_CHILD_STATUS");
  if (!ns || !url || !status_path) GTEST_SKIP() << "run by FreezeTest only";
  ASSERT_TRUE(NetnsPair::run_in(ns, [&] {
    testing::TestFaces faces;
    CastConfig config;
    config.description_url = url;
    config.faces_dir = faces.dir();
    config.face = faces::FaceSelection{"tiny", std::nullopt, std::nullopt};
    EngineSettings settings = testing::quick_settings(faces.home());
    settings.refind_time = 1s;
    settings.timings.poll_connecting = 1s;
    settings.timings.no_answer_limit = 1s;
    auto started = Caster::start_with(config, settings, testing::quick_frames());
    ASSERT_TRUE(started) << started.error().to_string();
    const fs::path path(status_path);
    for (;;) {
      auto status = (*started)->status();
      {
        std::ofstream out(path.string() + ".new");
        out << static_cast<int>(status.phase.kind) << "\n" << status.stream_url << "\n";
      }
      fs::rename(path.string() + ".new", path);
      std::this_thread::sleep_for(100ms);
    }
  }));
}

// The casting process is frozen for 45 s (SIGSTOP, as a hung desktop does): the set's stream runs dry
// (some sets stop then; gmediarender here goes on saying PLAYING). Once the process runs again the cast
// comes back by itself.
TEST_F(CastToRendererTest, ComesBackAfterTheCasterWasFrozen) {
  const fs::path status_path = folder_ / "child-status";
  auto child_status = [&]() -> std::pair<int, std::string> {
    std::ifstream in(status_path);
    int phase = 0;
    std::string url;
    in >> phase >> url;
    return {phase, url};
  };
  const fs::path self = fs::read_symlink("/proc/self/exe");
  dlna::testing::ChildProcess child(
      // Not one of this run's gtest shards: the child runs its one test whatever shard this is.
      {"env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX", "KIROVA_CAST_CHILD_NS=" + pair_->our_ns,
       "KIROVA_CAST_CHILD_URL=" + renderer_->description_url(),
       "KIROVA_CAST_CHILD_STATUS=" + status_path.string(), self.string(),
       "--gtest_filter=CastChild.DISABLED_CastsUntilKilled", "--gtest_also_run_disabled_tests"},
      (folder_ / "child.log").string());
  ASSERT_TRUE(child.running());
  const int casting = static_cast<int>(PhaseKind::Casting);
  ASSERT_TRUE(eventually([&] { return child_status().first == casting; }, 180s)) << renderer_->log();
  const std::string url = child_status().second;
  ours([&] { EXPECT_TRUE(eventually([&] { return set_plays(renderer_->description_url(), url); }, 120s)); });

  ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
  bool went_dark = false;
  ours([&] {
    // The freeze itself lasts 45 s; meanwhile the set is watched.
    for (auto until = std::chrono::steady_clock::now() + 45s; std::chrono::steady_clock::now() < until;) {
      went_dark = went_dark || !set_plays(renderer_->description_url(), url);
      std::this_thread::sleep_for(1s);
    }
  });
  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
  ours([&] {
    EXPECT_TRUE(eventually(
        [&] {
          auto [phase, now_url] = child_status();
          return phase == casting && set_plays(renderer_->description_url(), now_url);
        },
        180s))
        << "went dark during the freeze: " << went_dark << "\n"
        << renderer_->log();
  });
}

// A second set of another make: rygel's renderer describes MediaRenderer:2 with AVTransport:2. It is
// listed, plays what it pulls (H.264 1280x720 with AAC), comes back after a kill and is stopped.
class CastToRygelTest : public CastToRendererTest {
 protected:
  CastToRygelTest() : CastToRendererTest(RendererKind::rygel) {}
};

TEST_F(CastToRygelTest, IsFoundCastToRecoveredAndStopped) {
  if (!kirova::testing::have_tool("ffprobe")) KIROVA_PEER_MISSING() << "ffprobe is not installed";
  ours([this] {
    // Answers may take up to MX (2 s) to come.
    auto tvs = dlna::discover_tvs(3000);
    ASSERT_TRUE(tvs) << tvs.error().to_string();
    EXPECT_EQ(*tvs,
              (std::vector<dlna::Tv>{{"TestTV", "192.0.2.1", renderer_->description_url(), (*tvs)[0].udn}}));
    auto device = dlna::Device::fetch(renderer_->description_url(), 10s);
    ASSERT_TRUE(device) << device.error().to_string();
    EXPECT_EQ(device->service_type, "urn:schemas-upnp-org:service:AVTransport:2");

    auto caster = start_cast();
    ASSERT_TRUE(caster);
    plays(*caster);
    if (HasFatalFailure()) return;

    // What the set is sent, read from the set's own address (the stream answers only the set).
    const auto streams = kirova::testing::run_command(
        fmt::format("ip netns exec {} timeout 120 ffprobe -v error -analyzeduration 1000000 "
                    "-show_entries stream=codec_name,width,height -of csv=p=0 '{}' 2>&1",
                    pair_->renderer_ns, caster->status().stream_url));
    EXPECT_NE(streams.output.find("h264,1280,720\n"), std::string::npos) << streams.output;
    EXPECT_NE(streams.output.find("aac\n"), std::string::npos) << streams.output;

    recovers_after_a_kill(*caster);
    stops(*caster);
  });
}

}  // namespace
}  // namespace kirova::engine
