// The default face drawn as the casting engine draws it, with the sample context and eight sessions:
// render_page, then draw_frame (layout, paint, JPEG at quality 88, YUV 4:2:0), each alone and together,
// and a redraw where only the clock moved on. Where chromium is installed, a warm headless Chromium then
// draws the same page (bench/render/chromium_frame.py) and the ratio of the CPU times is printed.
//   render_bench [--chromium=0] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "bench/flags.h"
#include "engine/context_texts.h"
#include "render/canvas.h"
#include "sessions/template_value.h"

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = KIROVA_SOURCE_DIR;
constexpr std::size_t SESSIONS = 8;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "render_bench: %s\n", why.c_str());
  std::exit(1);
}

// The sample context the engine hands out, its sessions repeated up to eight, its clock at `clock`.
jinja::Value sample_context(const std::string& clock = "09:41") {
  nlohmann::json context = nlohmann::json::parse(kirova::engine::sample_context());
  nlohmann::json& sessions = context["sessions"];
  const std::size_t given = sessions.size();
  if (given == 0) give_up("the sample context has no sessions");
  for (std::size_t i = given; i < SESSIONS; ++i) sessions.push_back(sessions[i % given]);
  sessions.erase(sessions.begin() + SESSIONS, sessions.end());
  context["clock"] = clock;
  context["time"] = clock;
  return kirova::template_value::from_json(context);
}

struct Face {
  kirova::render::Canvas canvas;
  jinja::Value context = sample_context();
  std::string page;

  Face() {
    auto made = kirova::render::Canvas::create(SOURCE / "faces" / "agents", SOURCE / "faces" / "fonts",
                                               SOURCE / "faces" / "kit", 1280, 720, false);
    if (!made) give_up(made.error().to_string());
    canvas = std::move(*made);
    auto rendered = canvas.render_page("main.html", context);
    if (!rendered) give_up(rendered.error().to_string());
    page = std::move(*rendered);
  }
};

Face& face() {
  static Face shared;
  return shared;
}

void BM_RenderPage(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) {
    auto page = f.canvas.render_page("main.html", f.context);
    if (!page) give_up(page.error().to_string());
    benchmark::DoNotOptimize(page);
  }
  state.counters["page_bytes"] = static_cast<double>(f.page.size());
}

// The canvas keeps the frame it drew last and draws again only what changed: these two forget it
// first, so each frame is drawn whole.
void BM_DrawFrame(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) {
    f.canvas.shared->last_frame->forget();
    benchmark::DoNotOptimize(f.canvas.draw_frame(f.page, {}, {}));
  }
}

void BM_WholeFrame(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) {
    auto page = f.canvas.render_page("main.html", f.context);
    if (!page) give_up(page.error().to_string());
    f.canvas.shared->last_frame->forget();
    auto frame = f.canvas.draw_frame(*page, {}, {});
    if (!frame) give_up(frame.error().to_string());
    benchmark::DoNotOptimize(frame);
  }
}

// A minute passes: the same face with the clock one minute on, the two drawn in turn, so every frame
// differs from the one before only in the clock's digits: the canvas redraws and encodes just those rows.
void BM_ClockRedraw(benchmark::State& state) {
  Face& f = face();
  const jinja::Value contexts[] = {sample_context("09:41"), sample_context("09:42")};
  std::size_t n = 0;
  for (auto _ : state) {
    auto page = f.canvas.render_page("main.html", contexts[n++ % 2]);
    if (!page) give_up(page.error().to_string());
    auto frame = f.canvas.draw_frame(*page, {}, {});
    if (!frame) give_up(frame.error().to_string());
    benchmark::DoNotOptimize(frame);
  }
}

BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClockRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Our whole frame beside a warm Chromium's on the same page, both by CPU time per frame.
void compare_with_chromium() {
  if (!fs::exists("/usr/bin/chromium")) {
    std::printf("chromium: not installed, no comparison\n");
    return;
  }
  Face& f = face();
  std::vector<double> ours;
  for (int i = 0; i < 30; ++i) {
    const double at = cpu_ms();
    auto page = f.canvas.render_page("main.html", f.context);
    if (!page) give_up(page.error().to_string());
    f.canvas.shared->last_frame->forget();
    auto frame = f.canvas.draw_frame(*page, {}, {});
    if (!frame) give_up(frame.error().to_string());
    ours.push_back(cpu_ms() - at);
  }
  std::sort(ours.begin(), ours.end());
  const double our_median = ours[ours.size() / 2];

  const fs::path page_file = fs::temp_directory_path() / fmt::format("render_bench_{}.html", ::getpid());
  if (auto written = kirova::base::write_file_atomic(page_file, f.page); !written) {
    give_up(written.error().to_string());
  }
  const std::string command = fmt::format("python3 '{}' '{}' '{}' --runs=20",
                                          (SOURCE / "bench" / "render" / "chromium_frame.py").string(),
                                          page_file.string(), (SOURCE / "faces" / "fonts").string());
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) line += buffer;
    ::pclose(pipe);
  }
  fs::remove(page_file);
  double wall = 0, cpu = 0;
  if (std::sscanf(line.c_str(), "chromium: median %lf ms wall, %lf ms cpu", &wall, &cpu) != 2 || cpu <= 0) {
    std::printf("chromium: no figure (%s)\n", line.c_str());
    return;
  }
  std::printf(
      "whole frame, cpu per frame: ours %.2f ms, chromium %.1f ms (%.1f ms wall): %.1fx (target >= 12x)\n",
      our_median, cpu, wall, cpu / our_median);
}

}  // namespace

int main(int argc, char** argv) {
  const bool chromium = kirova::bench::flag(argc, argv, "chromium", "1") != "0";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (!std::string_view(argv[i]).starts_with("--chromium=")) rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chromium) compare_with_chromium();
  return 0;
}
