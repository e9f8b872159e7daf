// The default face drawn as the casting engine draws it, with the sample context and eight sessions:
// render_page, then draw_frame (layout, paint, YUV 4:2:0) with the frame's JPEG (quality 88) read, since
// a frame's JPEG is made only when first read. Timed alone and together: the same page again and again
// (BM_WholeFrame, where the parse, shape and raster caches hit), a new page every frame (BM_DistinctFrame:
// variants of the face from page_variant.h, whose texts, class names and colours no cache has seen), a
// session grid of 3,200 boxes again and again and a new one every frame (BM_RepeatGrid, BM_DistinctGrid:
// session_grid.h, no template), and a redraw where only the clock moved on. Where chromium is installed,
// a warm headless Chromium then draws the same pages (bench/render/chromium_frame.py), in turn with ours,
// round after round: the ratios of the CPU times per frame are printed for the repeated page, the distinct
// face pages and the distinct grids. Each frame's heap allocations (blocks and bytes, through a counting
// malloc in this binary: allocation_count.h) are printed as the counters allocs and alloc_bytes.
//   taskset -c 3 render_bench [--chromium=0] [--pages=60] [--rounds=3] [--grid-boxes=3200] [--caches=0]
//                [google benchmark flags]
// --caches=0 draws without the canvas's parse, shape and raster caches, to see what they earn;
// --caches=parse,raster (any of parse, shape, raster) keeps only those, to see what each one earns.
//   render_bench --print-page=N    the face's page (0) or its variant N, to look at
//   render_bench --print-grid=N    the session grid (0) or its variant N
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
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "bench/flags.h"
#include "bench/render/allocation_count.h"
#include "bench/render/page_variant.h"
#include "bench/render/session_grid.h"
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

// --caches: the canvas's caches kept ("1": all, "0": none, else a list of parse, shape and raster).
std::string kept_caches = "1";

bool keeps(std::string_view cache) {
  return kept_caches == "1" || std::string_view(kept_caches).find(cache) != std::string_view::npos;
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
    if (!keeps("parse")) canvas.shared->parse_cache.reset();
    if (!keeps("shape")) canvas.shared->shape_cache.reset();
    if (!keeps("raster")) canvas.shared->raster_cache.reset();
    auto rendered = canvas.render_page("main.html", context);
    if (!rendered) give_up(rendered.error().to_string());
    page = std::move(*rendered);
  }
};

Face& face() {
  static Face shared;
  return shared;
}

// A frame's allocations, summed over the timed frames and printed per frame beside its time.
struct FrameAllocations {
  kirova::bench::Allocations sum;

  template <class Draw>
  void count(Draw&& draw) {
    const auto at = kirova::bench::allocations_so_far();
    draw();
    sum += kirova::bench::allocations_so_far() - at;
  }
  void report(benchmark::State& state) const {
    if (!kirova::bench::allocations_counted()) return;
    using benchmark::Counter;
    state.counters["allocs"] = Counter(static_cast<double>(sum.calls), Counter::kAvgIterations);
    state.counters["alloc_bytes"] =
        Counter(static_cast<double>(sum.bytes), Counter::kAvgIterations, Counter::kIs1024);
  }
};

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
  FrameAllocations allocations;
  for (auto _ : state) allocations.count([&] { draw_whole(f, f.page); });
  allocations.report(state);
}

void BM_WholeFrame(benchmark::State& state) {
  Face& f = face();
  FrameAllocations allocations;
  for (auto _ : state) allocations.count([&] { whole_frame(f, f.page); });
  allocations.report(state);
}

// Each frame a page no earlier frame drew, made outside the timing.
void BM_DistinctFrame(benchmark::State& state) {
  Face& f = face();
  static unsigned variant = 100'000;  // apart from the comparison's variants
  FrameAllocations allocations;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string page = kirova::bench::page_variant(f.page, ++variant);
    state.ResumeTiming();
    allocations.count([&] { whole_frame(f, page); });
  }
  allocations.report(state);
}

// The session grid again and again: what the caches give a page larger than a face.
void BM_RepeatGrid(benchmark::State& state) {
  Face& f = face();
  static const std::string grid = kirova::bench::session_grid(800);
  FrameAllocations allocations;
  for (auto _ : state) allocations.count([&] { draw_whole(f, grid); });
  allocations.report(state);
}

void BM_DistinctGrid(benchmark::State& state) {
  Face& f = face();
  static const std::string grid = kirova::bench::session_grid(800);
  static unsigned variant = 100'000;
  FrameAllocations allocations;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string page = kirova::bench::page_variant(grid, ++variant);
    state.ResumeTiming();
    allocations.count([&] { draw_whole(f, page); });
  }
  allocations.report(state);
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
BENCHMARK(BM_RepeatGrid)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DistinctGrid)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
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

// Our median CPU time per whole frame over `pages`, each drawn `times` times in turn; with the face's
// template rendered each frame, or (a page no template makes) only drawn.
double our_frames(Face& f, const std::vector<std::string>& pages, int times, bool with_template = true) {
  std::vector<double> ours;
  for (int i = 0; i < times; ++i) {
    for (auto& page : pages) {
      const double at = cpu_ms();
      with_template ? whole_frame(f, page) : draw_whole(f, page);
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
// again, `count` distinct variants of it, and as many variants of a session grid of `grid_boxes` boxes
// (new variants each round, so neither side has seen them).
void compare_with_chromium(unsigned count, int rounds, unsigned grid_boxes) {
  if (!fs::exists("/usr/bin/chromium")) {
    std::printf("chromium: not installed, no comparison\n");
    return;
  }
  Face& f = face();
  const std::string grid = kirova::bench::session_grid(grid_boxes / 4);
  struct Ratios {
    const char* name;
    std::vector<double> ratios;
  } kinds[] = {
      {"repeat (the face's page)", {}}, {"distinct (face variants)", {}}, {"distinct (session grid)", {}}};
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> variants, grids;
    for (unsigned i = 1; i <= count; ++i) {
      variants.push_back(kirova::bench::page_variant(f.page, round * count + i));
      grids.push_back(kirova::bench::page_variant(grid, round * count + i));
    }
    const double ours[] = {our_frames(f, {f.page}, 30), our_frames(f, variants, 1),
                           our_frames(f, grids, 1, false)};
    const std::optional<Chromium> theirs[] = {chromium_frames(f, {f.page}, 20),
                                              chromium_frames(f, variants, static_cast<int>(count)),
                                              chromium_frames(f, grids, static_cast<int>(count))};
    std::printf("round %d, cpu per whole frame with its JPEG read (%u distinct pages, grid of %u boxes):\n",
                round + 1, count, grid_boxes);
    for (int k = 0; k < 3; ++k) {
      if (!theirs[k]) return;
      kinds[k].ratios.push_back(theirs[k]->cpu / ours[k]);
      std::printf("  %-26s ours %6.2f ms, chromium %6.1f ms (%6.1f ms wall): %5.1fx\n", kinds[k].name,
                  ours[k], theirs[k]->cpu, theirs[k]->wall, kinds[k].ratios.back());
    }
  }
  std::printf("median of %d rounds beside warm headless Chromium:", rounds);
  for (auto& kind : kinds) std::printf(" %s %.1fx;", kind.name, median(kind.ratios));
  std::printf(" (targets: face variants >= 20x, session grid >= 15x)\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A page to look at: the face's page or the grid (0) or a variant of it, to stdout.
  for (const char* name : {"print-page", "print-grid"}) {
    if (auto shown = kirova::bench::flag(argc, argv, name, ""); !shown.empty()) {
      const std::string page =
          name == std::string_view("print-page") ? face().page : kirova::bench::session_grid(800);
      const unsigned n = static_cast<unsigned>(std::stoul(shown));
      std::fputs((n ? kirova::bench::page_variant(page, n) : page).c_str(), stdout);
      return 0;
    }
  }
  const bool chromium = kirova::bench::flag(argc, argv, "chromium", "1") != "0";
  kept_caches = kirova::bench::flag(argc, argv, "caches", "1");
  const unsigned pages =
      static_cast<unsigned>(std::max(1, std::stoi(kirova::bench::flag(argc, argv, "pages", "60"))));
  const int rounds = std::max(1, std::stoi(kirova::bench::flag(argc, argv, "rounds", "3")));
  const unsigned grid =
      static_cast<unsigned>(std::stoul(kirova::bench::flag(argc, argv, "grid-boxes", "3200")));
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--chromium=") && !arg.starts_with("--pages=") && !arg.starts_with("--rounds=") &&
        !arg.starts_with("--grid-boxes=") && !arg.starts_with("--caches="))
      rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chromium) compare_with_chromium(pages, rounds, grid);
  return 0;
}
