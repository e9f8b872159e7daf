// End to end: the cast controller over the real core finds gmediarender in a network namespace of the
// test's own, casts to it until the renderer plays, and stops it on quit with the renderer STOPPED; the
// next launch with the same settings casts again by itself, and after a person's Stop the one after
// that doesn't.
// The whole process must live in our namespace (the core's threads are made by the pool's), so the test
// runs itself again under `ip netns exec`.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "adapters/bridge.h"
#include "adapters/core_engine.h"
#include "base/testing/peers.h"
#include "dlna/actions.h"
#include "dlna/device.h"
#include "dlna/tests/netns.h"
#include "models/store.h"
#include "shell/app_model.h"
#include "shell/quit.h"

namespace kirova::app::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUdn = "7d3c2a41-kirova-app-e2e";
constexpr const char* kDescriptionUrl = "http://192.0.2.1:49494/description.xml";
constexpr const char* kChild = "KIROVA_CAST_E2E_CHILD";

bool spin_until(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QCoro::Task<> toggle_then(models::CastController& cast, models::TV tv, bool& done) {
  co_await cast.toggle(std::move(tv));
  done = true;
}

// In our namespace: the models' road of one cast, from discovery to the stop at quit.
void cast_and_quit() {
  const auto user_faces = fs::temp_directory_path() / ("kirova-e2e-faces-" + std::to_string(::getpid()));
  auto pool = std::make_shared<models::BlockingPool>();
  auto engine = std::make_shared<adapters::CoreEngine>(std::string(KIROVA_SOURCE_DIR) + "/faces",
                                                       user_faces.string(), pool);
  auto clock = std::make_shared<models::SystemClock>();
  auto store = std::make_shared<models::MemoryStore>();
  auto owned = std::make_unique<models::CastController>(engine, store, cast_timing(), clock);
  auto& cast = *owned;
  cast.restart_discovery();

  auto find = [&]() -> const models::TV* {
    for (const auto& tv : cast.tvs())
      if (tv.name == "TestTV") return &tv;
    return nullptr;
  };
  ASSERT_TRUE(spin_until([&] { return find() != nullptr; }, 90'000)) << "discovery never found TestTV";
  const models::TV tv = *find();
  models::spawn([&cast, tv] { return cast.toggle(tv); });
  ASSERT_TRUE(spin_until([&] { return cast.state(tv) == models::CastState::casting(); }, 120'000))
      << "the cast never reached casting";

  // The grace runs on a clock of its own that stands still, so on a busy machine the quit still waits for
  // the stop to reach the set (the race with the grace is the shell tests' own).
  auto grace = std::make_shared<models::VirtualClock>();
  bool left = false;
  request_quit(nullptr, cast, grace, [&] { left = true; });
  ASSERT_TRUE(spin_until([&] { return left; }, 300'000));
  EXPECT_FALSE(cast.active_tv());
  auto device = dlna::Device::fetch(kDescriptionUrl, 5s);
  ASSERT_TRUE(device) << device.error().to_string();
  std::string state;
  for (int i = 0; i < 100 && state != "STOPPED"; ++i) {
    state = dlna::get_transport_info(*device).value_or("");
    if (state != "STOPPED") ::usleep(100'000);
  }
  EXPECT_EQ(state, "STOPPED");
  // Lets the controller's cancelled loops and the quit's grace timer end, so no task is left suspended.
  owned.reset();
  grace->advance(quit_grace);
  spin_until([] { return false; }, 1000);

  // The next launch, with the same settings: the cast starts again by itself once the set answers.
  auto launch = [&] {
    auto next = std::make_unique<models::CastController>(engine, store, cast_timing(), clock);
    next->restart_discovery();
    return next;
  };
  QElapsedTimer since_launch;
  since_launch.start();
  owned = launch();
  EXPECT_EQ(owned->resuming_on(), tv);
  ASSERT_TRUE(spin_until([&] { return !owned->resuming_on(); }, 120'000));
  const double found_after = static_cast<double>(since_launch.elapsed()) / 1000;
  ASSERT_TRUE(spin_until([&] { return owned->state(tv) == models::CastState::casting(); }, 120'000))
      << "the cast was not taken up again at the next launch";
  std::printf("resumed: found %.1f s and casting %.1f s after the launch\n", found_after,
              static_cast<double>(since_launch.elapsed()) / 1000);
  EXPECT_EQ(dlna::get_transport_info(*device).value_or(""), "PLAYING");

  // A person's Stop: the launch after it casts nothing.
  bool stopped = false;
  models::spawn([&] { return toggle_then(*owned, tv, stopped); });
  ASSERT_TRUE(spin_until([&] { return stopped; }, 300'000));
  owned.reset();
  spin_until([] { return false; }, 1000);
  owned = launch();
  ASSERT_TRUE(spin_until([&] { return owned->did_answer(tv); }, 90'000));
  EXPECT_FALSE(owned->active_tv());
  owned.reset();
  spin_until([] { return false; }, 1000);
  fs::remove_all(user_faces);
}

TEST(CastEndToEnd, FindsTheRendererCastsAndStopsOnQuit) {
  if (std::getenv(kChild)) {
    cast_and_quit();
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  std::string why;
  auto pair = dlna::testing::NetnsPair::make(&why);
  if (!pair) GTEST_SKIP() << "cannot make network namespaces: " << why;
  const auto log = fs::temp_directory_path() / ("kirova-e2e-renderer-" + std::to_string(::getpid()) + ".log");
  auto renderer = std::make_unique<dlna::testing::ChildProcess>(
      std::vector<std::string>{"ip", "netns", "exec", pair->renderer_ns, "gmediarender", "-I",
                               pair->renderer_if, "-f", "TestTV", "-u", kUdn, "--gstout-videosink=fakesink",
                               "--gstout-audiosink=fakesink", "--logfile=stdout"},
      log.string());
  bool up = false;
  dlna::testing::NetnsPair::run_in(pair->our_ns, [&] {
    for (int i = 0; i < 200 && !up; ++i) {
      up = dlna::Device::fetch(kDescriptionUrl, 1s).has_value();
      if (!up) ::usleep(100'000);
    }
  });
  if (!up) KIROVA_PEER_MISSING() << "gmediarender did not come up: " << text_of(log);

  const auto child_log = fs::path(log).replace_extension(".child.log");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kChild, "1", 1);
    FILE* out = std::freopen(child_log.c_str(), "w", stdout);
    if (out) ::dup2(::fileno(stdout), 2);
    ::execlp("ip", "ip", "netns", "exec", pair->our_ns.c_str(), self.c_str(),
             "--gtest_filter=CastEndToEnd.FindsTheRendererCastsAndStopsOnQuit", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cast in our namespace failed:\n"
                                                             << text_of(child_log) << "\nrenderer log:\n"
                                                             << text_of(log);
  // The child's measure of how long the resumed cast took, for the log.
  const std::string child_text = text_of(child_log);
  if (auto at = child_text.find("resumed:"); at != std::string::npos)
    std::printf("%s\n", child_text.substr(at, child_text.find('\n', at) - at).c_str());
  fs::remove(child_log);
  renderer.reset();
  pair.reset();
  fs::remove(log);
}

// What a search kept off the network looks like on Linux, from the real core in a namespace of our own:
// a firewall rule of this computer refusing the datagram, then no route to the group at all.
TEST(BlockedSearch, AFirewallRuleAndAMissingRouteShowAsBlocked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  if (dlna::testing::run_program({"nft", "--version"}) != 0) KIROVA_PEER_MISSING() << "nft is not installed";
  std::string why;
  auto pair = dlna::testing::NetnsPair::make(&why);
  if (!pair) GTEST_SKIP() << "cannot make network namespaces: " << why;
  auto search = [&](const char* step) {
    std::optional<models::EngineResult<std::size_t>> answer;
    EXPECT_TRUE(dlna::testing::NetnsPair::run_in(pair->our_ns, [&] {
      auto found = core::discover_tvs(500);
      if (found) {
        answer = found->size();
      } else {
        answer = std::unexpected(adapters::engine_error(found.error()));
      }
    })) << step;
    return answer.value_or(std::unexpected(models::EngineError{"not run"}));
  };
  auto in_ours = [&](std::vector<std::string> command) {
    command.insert(command.begin(), {"ip", "netns", "exec", pair->our_ns});
    return dlna::testing::run_program(command);
  };

  const auto open = search("open");
  EXPECT_TRUE(open) << open.error().message;

  ASSERT_EQ(in_ours({"nft", "add table inet guard"}), 0);
  ASSERT_EQ(
      in_ours({"nft", "add chain inet guard out { type filter hook output priority 0; policy accept; }"}), 0);
  ASSERT_EQ(in_ours({"nft", "add rule inet guard out udp dport 1900 drop"}), 0);
  const auto refused = search("firewall");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("(os error 1)"), std::string::npos) << refused.error().message;
  EXPECT_TRUE(models::search_was_blocked(refused.error())) << refused.error().message;

  ASSERT_EQ(in_ours({"nft", "flush ruleset"}), 0);
  ASSERT_EQ(in_ours({"ip", "route", "del", "224.0.0.0/4"}), 0);
  const auto unreachable = search("no route");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(models::search_was_blocked(unreachable.error())) << unreachable.error().message;
}

}  // namespace
}  // namespace kirova::app::shell
