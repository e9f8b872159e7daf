// Microseconds per render of a face-sized template (kit import, macros, 20 sessions, ~30 KB of output) and of
// the shipped faces' templates with the same context. `--compare` also times Python's Jinja2 on each in the
// same run (bench/jinja/python_time.py) and prints how many times faster the engine is. `--renders=N` renders
// each case (or only `--case=NAME`) N times untimed, for callgrind or perf.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/flags.h"
#include "face_render.h"
#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> templates;  // the last is rendered
};

std::string read_source(const std::string& path) {
  std::ifstream in(std::string(KIROVA_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Case> cases() {
  std::vector<Case> all{{"bench", {{"kit/v1.html", kKitTemplate}, {"main.html", kFaceTemplate}}}};
  for (auto& face : std::filesystem::directory_iterator(std::string(KIROVA_SOURCE_DIR) + "/faces")) {
    auto main = face.path() / "main.html";
    if (!std::filesystem::exists(main)) continue;
    // Every template of the face folder, main.html last: faces split their markup into parts.
    auto folder = "faces/" + face.path().filename().string();
    Case c{"face " + face.path().filename().string(), {{"kit/v1.html", read_source("faces/kit/v1.html")}}};
    for (auto& file : std::filesystem::directory_iterator(face.path())) {
      auto name = file.path().filename().string();
      if (file.path().extension() == ".html" && name != "main.html")
        c.templates.push_back({name, read_source(folder + "/" + name)});
    }
    c.templates.push_back({"main.html", read_source(folder + "/main.html")});
    all.push_back(std::move(c));
  }
  return all;
}

// Stand-ins for the app's own filters (the faces use them); python_time.py defines the same.
void add_host_filters(jinja::Environment& env) {
  auto number = [](std::string suffix) {
    return [suffix](const jinja::Value& v, const jinja::Args&) -> jinja::Result<jinja::Value> {
      return jinja::Value::from_string(v.to_string() + suffix);
    };
  };
  env.add_filter("ago", number("m"));
  env.add_filter("money", number("$"));
  env.add_filter("kilo", number("k"));
}

bool load(jinja::Environment& env, const Case& c) {
  add_host_filters(env);
  for (auto& [name, text] : c.templates) {
    if (!env.add_template(name, text)) return false;
  }
  return true;
}

void BM_Render(benchmark::State& state, const Case& c) {
  jinja::Environment env;
  if (!load(env, c)) {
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

// This process's CPU time in microseconds: on a shared machine wall time counts the waits for a core too.
double cpu_micros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The fastest of five runs of `n` renders, in CPU microseconds per render (python_time.py times alike).
double time_render(const jinja::Environment& env, const jinja::Value& context, int n) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    double start = cpu_micros();
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(env.render("main.html", context));
    best = std::min(best, (cpu_micros() - start) / n);
  }
  return best;
}

// Writes the case's templates, the context and our page into `dir` for python_time.py.
bool write_inputs(const Case& c, const std::string& dir) {
  jinja::Environment env;
  if (!load(env, c)) return false;
  auto page = env.render("main.html", jinja::from_json(nlohmann::ordered_json::parse(face_context_json())));
  if (!page) return false;
  nlohmann::ordered_json templates;
  for (auto& [name, text] : c.templates) templates[name] = text;
  std::ofstream(dir + "/templates.json") << templates.dump();
  std::ofstream(dir + "/context.json") << face_context_json();
  std::ofstream(dir + "/page.html") << *page;
  return true;
}

int compare() {
  auto dir = std::filesystem::temp_directory_path() / ("kirova-jinja-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int status = 0;
  for (auto& c : cases()) {
    jinja::Environment env;
    if (!load(env, c) || !write_inputs(c, dir.string())) {
      std::printf("%-16s does not render\n", c.name.c_str());
      status = 1;
      continue;
    }
    double ours = time_render(env, jinja::from_json(nlohmann::ordered_json::parse(face_context_json())), 300);
    std::string command =
        "/usr/bin/python3 " + std::string(KIROVA_SOURCE_DIR) + "/bench/jinja/python_time.py " + dir.string();
    FILE* p = popen(command.c_str(), "r");
    double python = 0;
    std::string report;
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
      report += line;
      std::sscanf(line, "Jinja2 %*s %lf us per render", &python);
    }
    if (p) pclose(p);
    if (python <= 0) {
      std::printf("%-16s ours %.1f us; Python's Jinja2 didn't run:\n%s", c.name.c_str(), ours,
                  report.c_str());
      status = 1;
      continue;
    }
    bool equal = report.find("pages equal: True") != std::string::npos;
    std::printf("%-16s ours %7.1f us  Jinja2 %7.1f us  %.2fx faster%s\n", c.name.c_str(), ours, python,
                python / ours, equal ? "" : "  (pages differ)");
  }
  std::filesystem::remove_all(dir);
  return status;
}

// Renders each case (or the one named) `n` times, timing nothing: instruction counts stay steady on a busy
// machine where wall time doesn't.
int render_untimed(int n, const std::string& only) {
  jinja::Value context = jinja::from_json(nlohmann::ordered_json::parse(face_context_json()));
  for (auto& c : cases()) {
    if (!only.empty() && c.name != only) continue;
    jinja::Environment env;
    if (!load(env, c)) return 1;
    for (int i = 0; i < n; ++i) {
      if (!env.render("main.html", context)) return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--compare") == 0) return compare();
  if (auto renders = kirova::bench::flag(argc, argv, "renders", ""); !renders.empty())
    return render_untimed(std::stoi(renders), kirova::bench::flag(argc, argv, "case", ""));
  for (auto& c : cases())
    benchmark::RegisterBenchmark(("BM_Render/" + c.name).c_str(), BM_Render, c)
        ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
