// The session scan over a home folder of 200 transcripts of 2 MB each (Claude Code and Codex shaped): the
// first scan of a new source, and a steady-state scan after one line was appended to each of 5 files.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "sessions/scan.h"

namespace {

namespace fs = std::filesystem;
using kirova::sessions::Sessions;

constexpr int TRANSCRIPTS = 200;
constexpr std::size_t TRANSCRIPT_BYTES = 2 << 20;

std::string claude_lines(int n) {
  const std::string output(6000, 'o');
  return fmt::format(
      R"({{"type":"user","cwd":"/home/u/p{0}","gitBranch":"main","timestamp":"2026-12-15T05:00:00.000Z","message":{{"role":"user","content":"Please look at module {0} and fix the failing test"}}}})"
      "\n"
      R"({{"type":"assistant","timestamp":"2026-12-15T05:00:01.000Z","message":{{"id":"msg_{0}_{1}","role":"assistant","usage":{{"input_tokens":1200,"output_tokens":87}},"content":[{{"type":"text","text":"Let me read the file."}},{{"type":"tool_use","id":"t{1}","name":"Read","input":{{"file_path":"/home/u/p{0}/src/file{1}.rs"}}}}]}}}})"
      "\n"
      R"({{"type":"user","timestamp":"2026-12-15T05:00:02.000Z","message":{{"role":"user","content":[{{"type":"tool_result","tool_use_id":"t{1}","content":"{2}"}}]}}}})"
      "\n",
      n % 40, n, output);
}

std::string codex_lines(int n) {
  const std::string output(6000, 'o');
  return fmt::format(
      R"({{"timestamp":"2026-12-15T05:00:00.000Z","type":"event_msg","payload":{{"type":"user_message","message":"Run the tests for crate {0}"}}}})"
      "\n"
      R"({{"timestamp":"2026-12-15T05:00:01.000Z","type":"response_item","payload":{{"type":"function_call","name":"exec_command","arguments":"{{\"cmd\":\"cargo test -p c{0}\"}}","call_id":"c{1}"}}}})"
      "\n"
      R"({{"timestamp":"2026-12-15T05:00:02.000Z","type":"response_item","payload":{{"type":"function_call_output","call_id":"c{1}","output":"{2}"}}}})"
      "\n"
      R"({{"timestamp":"2026-12-15T05:00:03.000Z","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{{"output_tokens":{1}}}}}}}}})"
      "\n",
      n % 40, n, output);
}

struct Home {
  Home() : root(fs::temp_directory_path() / fmt::format("sessions-bench-{}", ::getpid())) {
    fs::remove_all(root);
    for (int i = 0; i < TRANSCRIPTS; ++i) {
      const bool codex = i % 4 == 3;
      const fs::path path = codex ? root / ".codex/sessions/2026/12/15" / fmt::format("rollout-{}.jsonl", i)
                                  : root / ".claude/projects" / fmt::format("-home-u-p{}", i % 40) /
                                        fmt::format("s{}.jsonl", i);
      fs::create_directories(path.parent_path());
      std::string bytes;
      for (int n = 0; bytes.size() < TRANSCRIPT_BYTES; ++n) bytes += codex ? codex_lines(n) : claude_lines(n);
      std::ofstream(path, std::ios::binary) << bytes;
      if (files.size() < 5 && !codex) files.push_back(path);
    }
  }
  ~Home() { fs::remove_all(root); }
  fs::path root;
  std::vector<fs::path> files;  // the ones appended to
};

Home& home() {
  static Home made;
  return made;
}

void BM_FirstScan(benchmark::State& state) {
  Home& fixture = home();
  for (auto _ : state) {
    auto sessions = Sessions::with_home(fixture.root, nullptr, {});
    const auto views = sessions->scan();
    if (views.size() != TRANSCRIPTS) state.SkipWithError("not every transcript was found");
    benchmark::DoNotOptimize(views);
  }
  state.SetBytesProcessed(state.iterations() * TRANSCRIPTS * static_cast<std::int64_t>(TRANSCRIPT_BYTES));
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SteadyScan(benchmark::State& state) {
  Home& fixture = home();
  auto sessions = Sessions::with_home(fixture.root, nullptr, {});
  sessions->scan();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const fs::path& path : fixture.files) {
      std::ofstream(path, std::ios::binary | std::ios::app)
          << fmt::format(R"({{"type":"user","message":{{"content":"follow-up {}"}}}})", n++) << "\n";
    }
    state.ResumeTiming();
    const auto views = sessions->scan();
    benchmark::DoNotOptimize(views);
  }
}
BENCHMARK(BM_SteadyScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
