// One host link following 200 remote transcripts that each gain a line every second, over a loopback sshd.
// Prints the CPU our process spends per minute (the appending thread's own CPU left out) and the latency from
// a remote append to the scan showing it. Usage: kirova_remote_bench [seconds, default 60] [files, default
// 200]
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "sessions/remote/registry.h"
#include "sessions/scan.h"
#include "tests/sshd.h"

namespace {

namespace fs = std::filesystem;
using namespace kirova::sessions;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string prompt(std::int64_t stamp) {
  return R"({"type":"user","timestamp":"2030-01-01T00:00:00Z","cwd":"/work/p","message":{"role":"user","content":"t=)" +
         std::to_string(stamp) + "\"}}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int files = argc > 2 ? std::atoi(argv[2]) : 200;
  remote::testing_sshd::LoopbackSshd sshd;
  if (auto problem = sshd.start()) {
    fmt::print(stderr, "skipped: {}\n", *problem);
    return 0;
  }
  std::vector<fs::path> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back(sshd.remote_home() / ".claude/projects" / fmt::format("-work-p{}", i / 20) /
                    fmt::format("s{}.jsonl", i));
    fs::create_directories(paths.back().parent_path());
    std::ofstream(paths.back()) << prompt(0);
  }
  const fs::path local_home = sshd.root() / "local-home";
  fs::create_directories(local_home);

  auto remotes = std::make_shared<remote::Remotes>(sshd.ssh_program());
  remotes->set_hosts(
      {remote::RemoteHost{.alias = "testhost", .enabled = true, .port = std::nullopt, .name = "b"}});
  auto sessions = Sessions::with_home(local_home, remotes, SessionFilter{24, std::nullopt}).value();
  const auto ready_by = Clock::now() + 120s;
  while (sessions.scan().size() < static_cast<std::size_t>(files)) {
    if (Clock::now() > ready_by) {
      fmt::print(stderr, "the host didn't deliver every transcript\n");
      return 1;
    }
    std::this_thread::sleep_for(100ms);
  }

  // Appends one line to every file each second, spread over the second.
  std::atomic<bool> running = true;
  double writer_cpu = 0;
  std::thread writer([&] {
    std::size_t next = 0;
    const auto gap = std::chrono::nanoseconds(1s) / files;
    auto at = Clock::now();
    while (running) {
      std::ofstream(paths[next], std::ios::app) << prompt(now_ns());
      next = (next + 1) % paths.size();
      at += gap;
      std::this_thread::sleep_until(at);
    }
    writer_cpu = cpu_seconds(RUSAGE_THREAD);
  });

  // The engine scans for every frame it prepares; twice a second here.
  // Each stamp counts once, when a scan first shows it; scans come every half second, so that much of a
  // latency can be the scan's own spacing.
  std::vector<double> latencies;
  std::set<std::int64_t> seen;
  const double cpu_start = cpu_seconds(RUSAGE_SELF);
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    std::this_thread::sleep_for(500ms);
    const std::int64_t seen_at = now_ns();
    for (const SessionView& view : sessions.scan()) {
      if (view.log.empty()) continue;
      const std::string& line = view.log.back();
      const std::size_t t = line.find("t=");
      if (t == std::string::npos) continue;
      const std::int64_t stamp = std::atoll(line.c_str() + t + 2);
      if (stamp > 0 && seen.insert(stamp).second)
        latencies.push_back(static_cast<double>(seen_at - stamp) / 1e9);
    }
  }
  running = false;
  writer.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_start - writer_cpu;
  remotes->stop_all();

  std::ranges::sort(latencies);
  const auto at = [&](double q) {
    return latencies.empty()
               ? 0.0
               : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
  };
  fmt::print("files {}  run {:.0f} s  status {}\n", files, elapsed,
             remotes->status().empty() ? "stopped" : "running");
  fmt::print("cpu of this process: {:.2f} s per minute ({:.2f} % of a core; target under 1 %)\n",
             cpu / elapsed * 60, cpu / elapsed * 100);
  fmt::print("append to scan latency: median {:.2f} s, p95 {:.2f} s, max {:.2f} s (target under 3 s)\n",
             at(0.5), at(0.95), latencies.empty() ? 0.0 : latencies.back());
  return 0;
}
