// The default face drawn as the casting engine draws it, with the sample context and eight sessions:
// render_page, then draw_frame (layout, paint, YUV 4:2:0) with the frame's JPEG (quality 88) read, since
// a frame's JPEG is made only when first read. Timed alone and together: the same page again and again
// (BM_WholeFrame, where the parse, shape and raster caches hit), a new page every frame (BM_DistinctFrame:
// variants of the face from page_variant.h, whose texts, class names and colours no cache has seen), and
// a redraw where only the clock moved on. Where chromium is installed, a warm headless Chromium then draws
// the same pages (bench/render/chromium_frame.py), in turn with ours, round after round: the ratios of
// the CPU times per frame are printed for the repeated page and for the distinct pages.
//   taskset -c 3 render_bench [--chromium=0] [--pages=60] [--rounds=3] [google benchmark flags]
//   render_bench --print-page=N    the face's page (0) or its variant N, to look at
// Pin it to one core (children inherit it) and note the machine's load: both sides then share that core.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "bench/flags.h"
#include "bench/render/page_variant.h"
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

// One frame of `page` drawn whole: the canvas keeps the frame it drew last and draws again only what
// changed, so that is forgotten first. The JPEG is read, as a frame sent as a picture is.
void draw_whole(Face& f, const std::string& page) {
  f.canvas.shared->last_frame->forget();
  auto frame = f.canvas.draw_frame(page, {}, {});
  if (!frame) give_up(frame.error().to_string());
  benchmark::DoNotOptimize(frame->jpeg.size());
}

// The template and a whole frame of `page`; the page the template made is dropped, so a variant of it
// can be drawn at the template's cost.
void whole_frame(Face& f, const std::string& page) {
  auto rendered = f.canvas.render_page("main.html", f.context);
  if (!rendered) give_up(rendered.error().to_string());
  benchmark::DoNotOptimize(rendered);
  draw_whole(f, page);
}

void BM_DrawFrame(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) draw_whole(f, f.page);
}

void BM_WholeFrame(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) whole_frame(f, f.page);
}

// Each frame a page no earlier frame drew, made outside the timing.
void BM_DistinctFrame(benchmark::State& state) {
  Face& f = face();
  static unsigned variant = 100'000;  // apart from the comparison's variants
  for (auto _ : state) {
    state.PauseTiming();
    const std::string page = kirova::bench::page_variant(f.page, ++variant);
    state.ResumeTiming();
    whole_frame(f, page);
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
    benchmark::DoNotOptimize(frame->jpeg.size());
  }
}

BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DistinctFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClockRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Our median CPU time per whole frame over `pages`, each drawn `times` times in turn.
double our_frames(Face& f, const std::vector<std::string>& pages, int times) {
  std::vector<double> ours;
  for (int i = 0; i < times; ++i) {
    for (auto& page : pages) {
      const double at = cpu_ms();
      whole_frame(f, page);
      ours.push_back(cpu_ms() - at);
    }
  }
  return median(std::move(ours));
}

struct Chromium {
  double wall = 0, cpu = 0;
};

// Chromium's median per frame over `pages` (written to files for it), warmed on the face's own page.
std::optional<Chromium> chromium_frames(const Face& f, const std::vector<std::string>& pages, int runs) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("render_bench_{}", ::getpid());
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& text) {
    if (auto written = kirova::base::write_file_atomic(dir / name, text); !written) {
      give_up(written.error().to_string());
    }
    return fmt::format("'{}'", (dir / name).string());
  };
  std::string files;
  for (std::size_t i = 0; i < pages.size(); ++i)
    files += " " + write(fmt::format("page{}.html", i), pages[i]);
  const std::string command = fmt::format(
      "python3 '{}' '{}'{} --warm={} --runs={}", (SOURCE / "bench" / "render" / "chromium_frame.py").string(),
      (SOURCE / "faces" / "fonts").string(), files, write("warm.html", f.page), runs);
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) line += buffer;
    ::pclose(pipe);
  }
  fs::remove_all(dir);
  Chromium figure;
  if (std::sscanf(line.c_str(), "chromium: median %lf ms wall, %lf ms cpu", &figure.wall, &figure.cpu) != 2 ||
      figure.cpu <= 0) {
    std::printf("chromium: no figure (%s)\n", line.c_str());
    return std::nullopt;
  }
  return figure;
}

// Our whole frame beside a warm Chromium's, by CPU time per frame, in turns: the face's page again and
// again, then `count` distinct variants of it (new ones each round, so neither side has seen them).
void compare_with_chromium(unsigned count, int rounds) {
  if (!fs::exists("/usr/bin/chromium")) {
    std::printf("chromium: not installed, no comparison\n");
    return;
  }
  Face& f = face();
  std::vector<double> repeat_ratios, distinct_ratios;
  for (int round = 0; round < rounds; ++round) {
    const double ours_repeat = our_frames(f, {f.page}, 30);
    auto theirs_repeat = chromium_frames(f, {f.page}, 20);
    std::vector<std::string> pages;
    for (unsigned i = 1; i <= count; ++i)
      pages.push_back(kirova::bench::page_variant(f.page, round * count + i));
    const double ours_distinct = our_frames(f, pages, 1);
    auto theirs_distinct = chromium_frames(f, pages, static_cast<int>(pages.size()));
    if (!theirs_repeat || !theirs_distinct) return;
    repeat_ratios.push_back(theirs_repeat->cpu / ours_repeat);
    distinct_ratios.push_back(theirs_distinct->cpu / ours_distinct);
    std::printf(
        "round %d, cpu per whole frame with its JPEG read:\n"
        "  repeat (one page):        ours %.2f ms, chromium %.1f ms (%.1f ms wall): %.1fx\n"
        "  distinct (%u pages):      ours %.2f ms, chromium %.1f ms (%.1f ms wall): %.1fx\n",
        round + 1, ours_repeat, theirs_repeat->cpu, theirs_repeat->wall, repeat_ratios.back(), count,
        ours_distinct, theirs_distinct->cpu, theirs_distinct->wall, distinct_ratios.back());
  }
  std::printf(
      "median of %d rounds: repeat %.1fx, distinct %.1fx warm headless Chromium (target: distinct >= 20x)\n",
      rounds, median(repeat_ratios), median(distinct_ratios));
}

}  // namespace

int main(int argc, char** argv) {
  // A page to look at: the face's page (0) or a variant of it, to stdout.
  if (auto shown = kirova::bench::flag(argc, argv, "print-page", ""); !shown.empty()) {
    const unsigned n = static_cast<unsigned>(std::stoul(shown));
    std::fputs((n ? kirova::bench::page_variant(face().page, n) : face().page).c_str(), stdout);
    return 0;
  }
  const bool chromium = kirova::bench::flag(argc, argv, "chromium", "1") != "0";
  const unsigned pages =
      static_cast<unsigned>(std::max(1, std::stoi(kirova::bench::flag(argc, argv, "pages", "60"))));
  const int rounds = std::max(1, std::stoi(kirova::bench::flag(argc, argv, "rounds", "3")));
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--chromium=") && !arg.starts_with("--pages=") && !arg.starts_with("--rounds="))
      rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chromium) compare_with_chromium(pages, rounds);
  return 0;
}
