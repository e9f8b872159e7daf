// Time of each renderer stage for a face-like page at 1280×720 (flex rows and columns, about 30 text runs in
// two families, borders and radii): parse, style (also with the parses kept from page to page), layout,
// paint and JPEG, and the whole; and paint and the whole for a page of effects (gradients, shadows, a grid,
// inline SVG icons, a transform and a filter), the latter also with the raster cache a cast keeps between
// frames.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "htmldraw/css/parse_cache.h"
#include "htmldraw/encode/jpeg.h"
#include "htmldraw/page/pipeline.h"

namespace {

const std::filesystem::path kPage = std::filesystem::path(KIROVA_BENCH_DIR) / "face.html";
const std::filesystem::path kEffectsPage = std::filesystem::path(KIROVA_BENCH_DIR) / "effects_face.html";
const char* const kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf",
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Fixture {
  std::string html = read_text(kPage);
  std::string effects_html = read_text(kEffectsPage);
  htmldraw::text::FontCollection fonts;
  htmldraw::Viewport viewport;
  Fixture() {
    for (const char* file : kFontFiles) {
      std::ifstream in(file, std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      (void)fonts.add(std::move(bytes));
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Parse(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(htmldraw::prepare_page(f.html));
}

void BM_Style(benchmark::State& state) {
  auto& f = fixture();
  auto page = htmldraw::prepare_page(f.html).value();
  for (auto _ : state) benchmark::DoNotOptimize(htmldraw::page::style_page(page, f.viewport));
}

// With the style parses a canvas keeps from page to page: the page's style texts are parsed once.
void BM_StyleKept(benchmark::State& state) {
  auto& f = fixture();
  auto page = htmldraw::prepare_page(f.html).value();
  htmldraw::css::ParseCache kept;
  for (auto _ : state) benchmark::DoNotOptimize(htmldraw::page::style_page(page, f.viewport, nullptr, &kept));
}

void BM_Layout(benchmark::State& state) {
  auto& f = fixture();
  auto page = htmldraw::prepare_page(f.html).value();
  htmldraw::RenderSetup setup{f.fonts, f.viewport, nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    auto styled = htmldraw::page::style_page(page, f.viewport);
    state.ResumeTiming();
    benchmark::DoNotOptimize(htmldraw::page::lay_out(page, std::move(styled), setup));
  }
}

void paint_page(benchmark::State& state, const std::string& html) {
  auto& f = fixture();
  auto page = htmldraw::prepare_page(html).value();
  htmldraw::RenderSetup setup{f.fonts, f.viewport, nullptr};
  auto laid_out = htmldraw::page::lay_out(page, htmldraw::page::style_page(page, f.viewport), setup);
  for (auto _ : state) {
    auto list = htmldraw::page::build_display_list(laid_out, f.viewport);
    benchmark::DoNotOptimize(htmldraw::paint::raster(list, f.viewport.width, f.viewport.height));
  }
}

void BM_Paint(benchmark::State& state) { paint_page(state, fixture().html); }

void BM_DisplayList(benchmark::State& state) {
  auto& f = fixture();
  auto page = htmldraw::prepare_page(f.html).value();
  htmldraw::RenderSetup setup{f.fonts, f.viewport, nullptr};
  auto laid_out = htmldraw::page::lay_out(page, htmldraw::page::style_page(page, f.viewport), setup);
  for (auto _ : state) benchmark::DoNotOptimize(htmldraw::page::build_display_list(laid_out, f.viewport));
}

void BM_Jpeg(benchmark::State& state) {
  auto& f = fixture();
  auto picture = htmldraw::render_html(f.html, {}, {f.fonts, f.viewport, nullptr}).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(htmldraw::encode::encode_jpeg(picture.rgba, picture.width, picture.height, 88));
  }
}

// With a raster cache kept from frame to frame, as a cast keeps one: the same page again is the
// dashboard's usual frame.
void whole_page(benchmark::State& state, const std::string& html, bool cached = false) {
  auto& f = fixture();
  htmldraw::paint::RasterCache cache;
  for (auto _ : state) {
    auto picture = htmldraw::render_html(
        html, {}, {f.fonts, f.viewport, nullptr, std::nullopt, cached ? &cache : nullptr});
    benchmark::DoNotOptimize(
        htmldraw::encode::encode_jpeg(picture->rgba, picture->width, picture->height, 88));
  }
}

void BM_Whole(benchmark::State& state) { whole_page(state, fixture().html); }

void BM_PaintEffects(benchmark::State& state) { paint_page(state, fixture().effects_html); }
void BM_WholeEffects(benchmark::State& state) { whole_page(state, fixture().effects_html); }
void BM_WholeEffectsCached(benchmark::State& state) { whole_page(state, fixture().effects_html, true); }

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Style)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeEffectsCached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
