// Prints how long layout takes on pages that make naive layout slow: nested baseline-aligned flex containers
// at several depths, and dense-flow grids of many spanning items (beside the same items in row flow). Each
// should take well under a second.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/flags.h"
#include "htmldraw/page/pipeline.h"

namespace {

const char* const kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
};

std::string nested_baseline_flex(int depth) {
  std::string html = "<html><body>";
  for (int i = 0; i < depth; ++i) html += "<div style=\"display:flex;align-items:baseline\"><span>a</span>";
  for (int i = 0; i < depth; ++i) html += "</div>";
  return html + "</body></html>";
}

// Every third item is one column wide so dense packing has holes to fill, unless `holes` is false: then
// every line keeps a few cells no item fits in, which a search from the start passes every time.
std::string dense_grid(int items, int columns, int span, bool holes = true, bool dense = true) {
  std::string html = fmt::format(
      "<html><body><div style=\"display:grid;grid-auto-flow:{};grid-template-columns:repeat({},1px)\">",
      dense ? "dense" : "row", columns);
  for (int i = 0; i < items; ++i) {
    html += fmt::format("<div style=\"grid-column:span {}\">x</div>", holes && i % 3 == 0 ? 1 : span);
  }
  return html + "</div></body></html>";
}

double layout_seconds(const std::string& html, const htmldraw::RenderSetup& setup) {
  auto page = htmldraw::prepare_page(html).value();
  auto styled = htmldraw::page::style_page(page, setup.viewport);
  auto start = std::chrono::steady_clock::now();
  auto laid_out = htmldraw::page::lay_out(page, std::move(styled), setup);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  htmldraw::text::FontCollection fonts;
  for (const char* file : kFontFiles) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)fonts.add(std::move(bytes));
  }
  htmldraw::Viewport viewport;
  htmldraw::RenderSetup setup{fonts, viewport, nullptr};
  int max_depth = std::stoi(kirova::bench::flag(argc, argv, "max-depth", "40"));
  for (int depth : {14, 18, 20, 40, 100, 190}) {
    if (depth > max_depth) break;
    fmt::print("nested baseline flex, depth {}: {:.3f} s\n", depth,
               layout_seconds(nested_baseline_flex(depth), setup));
    std::fflush(stdout);
  }
  int items = std::stoi(kirova::bench::flag(argc, argv, "grid-items", "2000"));
  fmt::print("dense grid, {} items spanning 7 of 100 columns: {:.3f} s\n", items,
             layout_seconds(dense_grid(items, 100, 7), setup));
  for (int n : {500, 1000, 2000, 4000}) {
    fmt::print("span-7 items in 100 columns, {} items: {:.3f} s dense, {:.3f} s in row flow\n", n,
               layout_seconds(dense_grid(n, 100, 7, false), setup),
               layout_seconds(dense_grid(n, 100, 7, false, false), setup));
    std::fflush(stdout);
  }
  return 0;
}
