// Casts the default face at 2 frames a second to a loopback renderer that pulls the stream, changing the
// data every 5 s, and prints the CPU time used, the peak RSS and the redraw latency. The targets hold
// for 10 minutes (--seconds=600); the default minute weighs the start (fonts, the first key pictures) more.
// The data alone doesn't change what the default face shows, so each change also flips the session filter,
// which does.
//   kirova_cast_bench [--seconds=60] [--fps=2] [--every=5] [--face=agents] [--pull=1]
// With --pull=0 nobody pulls the stream, so nothing is encoded: what is left is the cast's own side.
// The stream is pulled by curl in a process of its own, as a television would pull it, and the renderer
// answers from a process of its own, so that the CPU time and memory measured (getrusage of this process)
// are the cast's alone and not the television's too.
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/flags.h"
#include "engine/caster.h"
#include "engine/tests/test_faces.h"
#include "renderer_process.h"

namespace {

using kirova::bench::flag;

using namespace std::chrono_literals;
using kirova::engine::Caster;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads `url` to `file` with curl until stopped; the child's CPU time is its own.
class StreamReader {
 public:
  StreamReader(const std::string& url, std::string file) : file_(std::move(file)) {
    std::vector<std::string> args = {"curl", "--silent", "--no-buffer", "--output", file_, url};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "curl", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~StreamReader() { stop(); }
  bool running() const { return pid_ > 0; }
  std::uint64_t stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    struct stat info {};
    std::uint64_t bytes = ::stat(file_.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    ::unlink(file_.c_str());
    return bytes;
  }

 private:
  std::string file_;
  pid_t pid_ = -1;
};

double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--serve-renderer")
    kirova::bench::serve_renderer(STDOUT_FILENO);
  kirova::bench::RendererProcess renderer("--serve-renderer");
  if (renderer.description_url().empty()) {
    fmt::print(stderr, "the renderer didn't start\n");
    return 1;
  }
  const double seconds = std::stod(flag(argc, argv, "seconds", "60"));
  const auto fps = static_cast<std::uint32_t>(std::stoul(flag(argc, argv, "fps", "2")));
  const double every = std::stod(flag(argc, argv, "every", "5"));
  const std::string face = flag(argc, argv, "face", "agents");
  const bool pull = flag(argc, argv, "pull", "1") != "0";

  kirova::engine::testing::TestFaces faces;
  faces.add_session();

  kirova::engine::CastConfig config;
  config.description_url = renderer.description_url();
  config.faces_dir = faces.dir();
  config.face = kirova::faces::FaceSelection{face, std::nullopt, std::nullopt};
  config.fps = fps;
  config.session_hours = 24;
  kirova::engine::EngineSettings settings;
  settings.sessions_home = faces.home();

  auto started = Caster::start_with(config, settings);
  if (!started) {
    fmt::print(stderr, "cast didn't start: {}\n", started.error().to_string());
    return 1;
  }
  auto caster = *started;
  std::unique_ptr<StreamReader> reader;
  if (pull) {
    auto url = renderer.stream_url(std::chrono::seconds(30));
    if (!url) {
      fmt::print(stderr, "the renderer wasn't given a stream\n");
      return 1;
    }
    reader = std::make_unique<StreamReader>(*url, fmt::format("/tmp/kirova-cast-bench-{}.ts", ::getpid()));
    if (!reader->running()) {
      fmt::print(stderr, "curl didn't start, so nobody pulls the stream\n");
      return 1;
    }
  }

  const double cpu_at_start = cpu_seconds();
  const auto began = Clock::now();
  const auto end =
      began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<double> latencies_ms;
  int changes = 0;
  while (true) {
    const auto next = began + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(every * (changes + 1)));
    if (next > end) break;
    std::this_thread::sleep_until(next);
    ++changes;
    const std::uint64_t redraws = caster->status().redraws;
    const auto set_at = Clock::now();
    (void)caster->set_data("n", std::to_string(changes));
    (void)caster->set_sessions(
        {.hours = 24, .agents = changes % 2 ? std::optional(std::vector<std::string>{}) : std::nullopt});
    while (caster->status().redraws == redraws && Clock::now() - set_at < 2s)
      std::this_thread::sleep_for(1ms);
    if (caster->status().redraws != redraws) {
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - set_at).count());
    }
  }
  std::this_thread::sleep_until(end);
  const double cpu_used = cpu_seconds() - cpu_at_start;
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const auto status = caster->status();
  const std::uint64_t pulled = reader ? reader->stop() : 0;
  caster->stop();

  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto percentile = [&](double p) {
    return latencies_ms.empty() ? 0.0 : latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
  };
  fmt::print("face {} at {} fps for {:.1f} s, a change every {} s, stream {}\n", face, fps, wall, every,
             pull ? "pulled" : "not pulled");
  fmt::print("cpu: {:.2f} s, {:.2f} % of one core (target <= 2 %)\n", cpu_used, 100.0 * cpu_used / wall);
  fmt::print("peak rss: {:.1f} MB (target <= 60 MB over 10 minutes)\n", peak_rss_mb());
  fmt::print("redraw latency: {} of {} changes drawn, median {:.1f} ms, max {:.1f} ms (target < 100 ms)\n",
             latencies_ms.size(), changes, percentile(0.5), latencies_ms.empty() ? 0.0 : latencies_ms.back());
  fmt::print("redraws {}, stream bytes pulled {}\n", status.redraws, pulled);
  return 0;
}
