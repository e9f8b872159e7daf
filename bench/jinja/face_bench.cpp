// Microseconds per render of a face-sized template (kit import, macros, 20 sessions, ~30 KB of output).
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "face_render.h"
#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

void BM_RenderFace(benchmark::State& state) {
  jinja::Environment env;
  if (!env.add_template("kit/v1.html", kKitTemplate) || !env.add_template("main.html", kFaceTemplate)) {
    state.SkipWithError("templates don't compile");
    return;
  }
  env.set_fuel(2'000'000);
  jinja::Value context = jinja::from_json(nlohmann::ordered_json::parse(face_context_json()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto page = env.render("main.html", context);
    if (!page) {
      state.SkipWithError(page.error().to_string().c_str());
      return;
    }
    bytes = page->size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFace)->Unit(benchmark::kMicrosecond);

// `--write-inputs DIR` writes the templates, the context and our page for python_time.py.
int write_inputs(const std::string& dir) {
  jinja::Environment env;
  if (!env.add_template("kit/v1.html", kKitTemplate) || !env.add_template("main.html", kFaceTemplate))
    return 1;
  auto page = env.render("main.html", jinja::from_json(nlohmann::ordered_json::parse(face_context_json())));
  if (!page) return 1;
  std::ofstream(dir + "/kit.html") << kKitTemplate;
  std::ofstream(dir + "/main.html") << kFaceTemplate;
  std::ofstream(dir + "/context.json") << face_context_json();
  std::ofstream(dir + "/page.html") << *page;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) return write_inputs(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
