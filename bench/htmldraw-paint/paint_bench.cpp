// Rastering a face-like display list (panels with borders and radii, about 30 text runs in two
// families) at 1280x720, and encoding the frame as JPEG at quality 88.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "htmldraw/encode/jpeg.h"
#include "htmldraw/paint/raster.h"
#include "htmldraw/text/shaper.h"

namespace {

using namespace htmldraw;

// Reads the file's bytes unaltered. A path that can't be opened gives an empty vector, not an
// error, because the iterators of an unopened stream are already at their end.
std::vector<std::uint8_t> read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The list's glyph runs are built from Face pointers that `fonts` hands out, so the two live in
// one object and the page must outlast each raster of its list.
struct Page {
  text::FontCollection fonts;
  paint::DisplayList list;

  Page() {
    // The result of each add is dropped, so the benchmark still runs where a font isn't installed.
    // Timings compare only between machines with the same font files.
    for (const char* path : {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                             "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
                             "/usr/share/fonts/opentype/inter/InterDisplay-SemiBold.otf",
                             "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"}) {
      (void)fonts.add(read(path));
    }
    using namespace paint;
    list.add(FillRect{{0, 0, 1280, 720}, {14, 16, 22, 255}});
    CornerRadii r{{20, 20}, {20, 20}, {20, 20}, {20, 20}};
    BorderSide edge{1.5f, BorderStyle::solid, {255, 255, 255, 30}};
    for (int i = 0; i < 6; ++i) {
      // Integer division picks the row and the remainder the column. Card 4 is column 1 of row 1,
      // at x = 64 + 392 = 456 and y = 300 + 200 = 500. The 392 step leaves a 24 px gap between
      // cards 368 wide.
      Rect card{64.0f + (i % 3) * 392, 300.0f + (i / 3) * 200, 368, 180};
      list.add(FillRoundedRect{{card, r}, {30, 33, 42, 255}});
      list.add(DrawBorder{{card, r}, edge, edge, edge, edge});
    }
    auto clock = fonts.match(text::FontQuery{{"Inter Display"}, 600});
    add_text(clock, "10:42", 168, 64, 220);
    const char* words[] = {"Standup with the team",   "Needs you",          "Working",  "Done",
                           "Review the pull request", "Nothing else today", "Calendar", "21°C Partly cloudy"};
    // Runs 0, 4, 8 and so on are monospace, and as those numbers are even they ask only for weight
    // 400. Run 5 is Inter 600 at 22 px, at x = 88 + 2 * 392 = 872 and y = 340 + 40 = 380.
    for (int i = 0; i < 28; ++i) {
      auto faces = fonts.match(text::FontQuery{{i % 4 == 0 ? "JetBrains Mono" : "Inter"}, i % 2 ? 600 : 400});
      add_text(faces, words[i % 8], i % 3 ? 22 : 18, 88.0f + (i % 3) * 392, 340.0f + (i / 3) * 40);
    }
  }

  // Shapes the text once, then moves each glyph from its place within the run to the page by
  // adding x and y. With no matching face it adds nothing.
  void add_text(const std::vector<const text::Face*>& faces, const char* text, float size, float x, float y) {
    if (faces.empty()) return;
    text::ShapedRun run = text::shape(text, faces, {.size_px = size});
    paint::GlyphRun glyphs{faces[0], size, {235, 235, 240, 255}, {}};
    for (const auto& g : run.glyphs) glyphs.glyphs.push_back({g.id, x + g.x, y + g.y});
    list.add(std::move(glyphs));
  }
};

// The page is built before the loop, so font loading and shaping stay out of the time.
void BM_RasterFacePage(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    auto picture = paint::raster(page.list, 1280, 720);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_RasterFacePage)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg(benchmark::State& state) {
  Page page;
  auto picture = paint::raster(page.list, 1280, 720);
  for (auto _ : state) {
    auto jpeg = encode::encode_jpeg(picture->rgba, 1280, 720, 88);
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The fixed cost: a cleared canvas turned into RGBA.
void BM_RasterEmpty(benchmark::State& state) {
  // Same canvas size as BM_RasterFacePage, so the difference between the two is what drawing the
  // page's items costs.
  htmldraw::paint::DisplayList list;
  for (auto _ : state) {
    auto picture = htmldraw::paint::raster(list, 1280, 720);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_RasterEmpty)->Unit(benchmark::kMillisecond);

}  // namespace
