// Checks a shipped face as the MCP tools do (every style, situation, option variant and preview) and
// prints each case's time and the whole check's, wall and CPU, beside the target of 1 s on one core.
//   kirova_check_bench [--face=agents] [--user-faces=DIR] [--runs=5] [--threads=N]
// The guide's example face: --face=example --user-faces=faces/tests/data (from the source root).
// The check draws on as many threads as the cores it may use (at most 4); --threads=1 draws one case
// after another. Pin it (taskset -c N) for figures that can be compared.
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "bench/flags.h"
#include "check/check.h"

namespace {

using kirova::bench::flag;

using Clock = std::chrono::steady_clock;
constexpr double TARGET_MS = 1000;

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Run {
  std::vector<kirova::check::CaseRecord> cases;
  double total_ms = 0;
  double cpu_ms = 0;
  std::size_t errors = 0;
};

Run check_once(const kirova::faces::FaceFolders& folders, const std::string& face, unsigned threads) {
  kirova::check::Findings findings;
  const double cpu_start = cpu_ms();
  const auto start = Clock::now();
  Run run;
  run.cases = kirova::check::run(folders, face, true, findings, Clock::now, {}, threads);
  run.total_ms = ms_between(start, Clock::now());
  run.cpu_ms = cpu_ms() - cpu_start;
  for (const auto& finding : findings.list()) {
    if (finding.level == kirova::check::Level::Error) ++run.errors;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string face = flag(argc, argv, "face", "agents");
  const int runs = std::max(1, std::atoi(flag(argc, argv, "runs", "5").c_str()));
  const std::string user_faces = flag(argc, argv, "user-faces", "");
  const std::string threads_flag = flag(argc, argv, "threads", "");
  const unsigned threads = threads_flag.empty()
                               ? kirova::base::parallel_threads(kirova::check::CHECK_THREADS)
                               : static_cast<unsigned>(std::max(1, std::atoi(threads_flag.c_str())));
  const std::filesystem::path source = KIROVA_SOURCE_DIR;
  // A relative folder is taken from the source root; an absolute one as it is.
  const kirova::faces::FaceFolders folders{
      .faces_dir = source / "faces",
      .user_faces_dir = user_faces.empty() ? std::nullopt : std::optional(source / user_faces)};

  check_once(folders, face,
             threads);  // warm the caches the way a second check of the same face would find them
  std::vector<Run> done;
  for (int i = 0; i < runs; ++i) done.push_back(check_once(folders, face, threads));
  std::sort(done.begin(), done.end(), [](const Run& a, const Run& b) { return a.total_ms < b.total_ms; });
  const Run& median = done[done.size() / 2];

  fmt::print("face \"{}\": {} cases, {} errors, {} threads; the median of {} runs\n", face,
             median.cases.size(), median.errors, threads, runs);
  fmt::print("{:<44} {:>10} {:>8}\n", "case", "draw ms", "preview");
  for (std::size_t i = 0; i < median.cases.size(); ++i) {
    const auto& record = median.cases[i];
    const std::string name = record.option ? fmt::format("{} \u00b7 {}={}", record.style_id,
                                                         record.option->first, record.option->second)
                                           : fmt::format("{} \u00b7 {}", record.style_id, record.situation);
    fmt::print("{:<44} {:>10.1f} {:>8}\n", name, record.ms, record.jpeg ? "jpeg" : "-");
  }
  fmt::print("total: {:.1f} ms wall, {:.1f} ms CPU (target: under {:.0f} ms of CPU) {}\n", median.total_ms,
             median.cpu_ms, TARGET_MS, median.cpu_ms < TARGET_MS ? "met" : "missed");
  fmt::print("fastest run {:.1f} ms, slowest {:.1f} ms\n", done.front().total_ms, done.back().total_ms);
  return 0;
}
