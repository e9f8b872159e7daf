// The default face drawn as the casting engine draws it, with the sample context and eight sessions:
// render_page, then draw_frame (layout, paint, JPEG at quality 88, YUV 4:2:0), each alone and together.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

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

// The sample context the engine hands out, its sessions repeated up to eight.
jinja::Value sample_context() {
  nlohmann::json context = nlohmann::json::parse(kirova::engine::sample_context());
  nlohmann::json& sessions = context["sessions"];
  const std::size_t given = sessions.size();
  if (given == 0) give_up("the sample context has no sessions");
  for (std::size_t i = given; i < SESSIONS; ++i) sessions.push_back(sessions[i % given]);
  sessions.erase(sessions.begin() + SESSIONS, sessions.end());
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

void BM_DrawFrame(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) benchmark::DoNotOptimize(f.canvas.draw_frame(f.page, {}, {}));
}

void BM_WholeFrame(benchmark::State& state) {
  Face& f = face();
  for (auto _ : state) {
    auto page = f.canvas.render_page("main.html", f.context);
    if (!page) give_up(page.error().to_string());
    auto frame = f.canvas.draw_frame(*page, {}, {});
    if (!frame) give_up(frame.error().to_string());
    benchmark::DoNotOptimize(frame);
  }
}

BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
