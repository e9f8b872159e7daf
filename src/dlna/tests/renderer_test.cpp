// Discovery and control against a real media renderer (gmediarender) in a network namespace of
// the test's own, with our side in a second one; nothing leaves the pair.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/peers.h"
#include "dlna/actions.h"
#include "dlna/discover.h"
#include "dlna/errors.h"
#include "dlna/ssdp.h"
#include "fake_server.h"
#include "netns.h"

namespace kirova::dlna {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUdn = "uuid:0f6c1b52-8d4e-4a51-9b52-kirova-test";
constexpr const char* kDescriptionUrl = "http://192.0.2.1:49494/description.xml";

struct Renderer {
  std::unique_ptr<testing::NetnsPair> pair;
  fs::path folder;
  std::string clip;  // the TS file's bytes
  std::unique_ptr<testing::ChildProcess> process;

  ~Renderer() {
    process.reset();  // before the namespaces go
    pair.reset();
    if (!folder.empty()) fs::remove_all(folder);
  }

  std::string log() const {
    std::ifstream in(folder / "gmediarender.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

class RendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) {
      skip_reason_ = "needs root to make network namespaces";
      return;
    }
    auto renderer = std::make_unique<Renderer>();
    renderer->pair = testing::NetnsPair::make(&skip_reason_);
    if (!renderer->pair) {
      skip_reason_ = "cannot make network namespaces: " + skip_reason_;
      return;
    }
    char folder[] = "/tmp/kirova-dlna-XXXXXX";
    if (!::mkdtemp(folder)) {
      skip_reason_ = "no temporary folder";
      return;
    }
    renderer->folder = folder;
    auto clip = renderer->folder / "clip.ts";
    // H.264 and AAC in MPEG-TS, long enough to be still playing while the test asks.
    if (testing::run_program({"ffmpeg",     "-nostdin",  "-loglevel", "error",
                              "-f",         "lavfi",     "-i",        "testsrc=size=160x120:rate=25",
                              "-f",         "lavfi",     "-i",        "sine=frequency=440",
                              "-t",         "20",        "-c:v",      "libx264",
                              "-preset",    "ultrafast", "-pix_fmt",  "yuv420p",
                              "-c:a",       "aac",       "-f",        "mpegts",
                              clip.string()}) != 0) {
      skip_reason_ = "ffmpeg cannot make the test clip";
      peer_missing_ = true;
      return;
    }
    std::ifstream in(clip, std::ios::binary);
    renderer->clip.assign(std::istreambuf_iterator<char>(in), {});
    renderer->process = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"ip", "netns", "exec", renderer->pair->renderer_ns, "gmediarender", "-I",
                                 renderer->pair->renderer_if, "-f", "TestTV", "-u",
                                 std::string(kUdn).substr(5), "--gstout-videosink=fakesink",
                                 "--gstout-audiosink=fakesink", "--logfile=stdout"},
        (renderer->folder / "gmediarender.log").string());
    if (!renderer->process->running()) {
      skip_reason_ = "gmediarender cannot start";
      peer_missing_ = true;
      return;
    }
    // It binds once its interface is ready; wait until it describes itself and has ended its own
    // start-up. It serves its description a moment before that, and an action arriving in between races
    // its start-up and can abort it (an assertion in its LastChange collector).
    bool up = false;
    bool entered = testing::NetnsPair::run_in(renderer->pair->our_ns, [&] {
      auto until = std::chrono::steady_clock::now() + 60s;
      while (!up && std::chrono::steady_clock::now() < until) {
        up = renderer->log().find("Ready for rendering.") != std::string::npos &&
             Device::fetch(kDescriptionUrl, 1s).has_value();
        if (!up) std::this_thread::sleep_for(200ms);
      }
    });
    if (!entered) {
      skip_reason_ = "cannot enter the network namespace";
      return;
    }
    if (!up) {
      skip_reason_ = "gmediarender did not come up: " + renderer->log();
      peer_missing_ = true;
      return;
    }
    renderer_ = renderer.release();
  }

  static void TearDownTestSuite() {
    delete renderer_;
    renderer_ = nullptr;
  }

  void SetUp() override {
    if (!renderer_ && peer_missing_) KIROVA_PEER_MISSING() << skip_reason_;
    if (!renderer_) GTEST_SKIP() << skip_reason_;
  }

  // Runs `body` in our namespace.
  static void ours(const std::function<void()>& body) {
    ASSERT_TRUE(testing::NetnsPair::run_in(renderer_->pair->our_ns, body)) << "cannot enter our namespace";
  }

  static inline Renderer* renderer_ = nullptr;
  static inline std::string skip_reason_;
  static inline bool peer_missing_ = false;  // the reason is a peer program, not this machine's rights
};

TEST_F(RendererTest, DiscoverFindsItBySsdp) {
  ours([] {
    // Answers may take up to MX (2 s) to come.
    auto tvs = discover_tvs(3000);
    ASSERT_TRUE(tvs) << tvs.error().to_string();
    EXPECT_EQ(*tvs, (std::vector<Tv>{{"TestTV", "192.0.2.1", kDescriptionUrl, kUdn}}));

    // No wait: the search ends at once and keeps only an answer already queued by then, which can only be
    // the renderer's.
    auto at_once = discover_tvs(0);
    ASSERT_TRUE(at_once) << at_once.error().to_string();
    for (const Tv& tv : *at_once) EXPECT_EQ(tv, (Tv{"TestTV", "192.0.2.1", kDescriptionUrl, kUdn}));
  });
}

TEST_F(RendererTest, DescribesItselfAndIsFoundAgainByUdn) {
  ours([] {
    auto device = Device::fetch(kDescriptionUrl, 10s);
    ASSERT_TRUE(device) << device.error().to_string();
    EXPECT_EQ(device->friendly_name, "TestTV");
    EXPECT_EQ(device->udn, kUdn);
    EXPECT_EQ(device->control_url, "http://192.0.2.1:49494/upnp/control/rendertransport1");
    EXPECT_EQ(device->ip.to_string(), "192.0.2.1");

    auto local = local_ip_for(*device);
    ASSERT_TRUE(local) << local.error().to_string();
    EXPECT_EQ(local->to_string(), "192.0.2.2");

    auto found = find_by_udn(kUdn, kSsdpGroup, 3s);
    ASSERT_TRUE(found) << found.error().to_string();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->description_url, kDescriptionUrl);
    auto missing = find_by_udn("uuid:nobody", kSsdpGroup, 2500ms);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
  });
}

TEST_F(RendererTest, PlaysOurStreamAndStops) {
  ours([] {
    const std::string clip = renderer_->clip;
    testing::FakeHttpServer files(
        [&clip](const testing::Request& request) {
          std::string head = fmt::format(
              "HTTP/1.1 200 OK\r\nContent-Type: video/mpeg\r\nContent-Length: {}\r\nConnection: "
              "close\r\n\r\n",
              clip.size());
          // Paced like a live stream: a renderer with a fake sink would otherwise play it at once.
          testing::Answer answer(request.method == "HEAD" ? head : head + clip);
          answer.chunk = 8 * 1024;
          answer.pause = 100ms;
          return answer;
        },
        "192.0.2.2");
    auto device = Device::fetch(kDescriptionUrl, 10s);
    ASSERT_TRUE(device) << device.error().to_string();
    const std::string url = files.url("/clip.ts");

    auto set = set_av_transport_uri(*device, url, kStreamTitle, kStreamMime, kDlnaField);
    ASSERT_TRUE(set) << set.error().to_string();
    auto played = play(*device);
    ASSERT_TRUE(played) << played.error().to_string() << "\n" << renderer_->log();

    std::string state;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      auto info = get_transport_info(*device, 60s);
      ASSERT_TRUE(info) << info.error().to_string();
      state = *info;
      if (state == "PLAYING") break;
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(state, "PLAYING") << renderer_->log();
    // It reports PLAYING before it has the stream; the clip must really be pulled, and still play.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         files.requests().empty() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(files.requests().empty()) << renderer_->log();
    EXPECT_EQ(files.requests()[0].target, "/clip.ts");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(get_transport_info(*device, 60s), "PLAYING") << renderer_->log();

    auto uri = get_media_info(*device);
    ASSERT_TRUE(uri) << uri.error().to_string();
    EXPECT_EQ(*uri, url);

    // Tearing its pipeline down can take gmediarender longer than the engine's limit on a busy machine.
    auto stopped = stop(*device, 60s);
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    auto after = get_transport_info(*device, 60s);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, "STOPPED");
  });
}

TEST_F(RendererTest, RefusesAnUnknownAction) {
  ours([] {
    auto device = Device::fetch(kDescriptionUrl, 10s);
    ASSERT_TRUE(device);
    auto answer = device->soap("NoSuchAction", {{"InstanceID", "0"}}, 4s);
    ASSERT_FALSE(answer);
    auto refused = find_refused(answer.error());
    ASSERT_TRUE(refused) << answer.error().to_string();
    EXPECT_EQ(refused->action, "NoSuchAction");
    EXPECT_FALSE(refused->code.empty());
  });
}

}  // namespace
}  // namespace kirova::dlna
