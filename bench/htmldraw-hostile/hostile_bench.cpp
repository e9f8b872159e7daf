// Prints how long layout takes on pages that make naive layout slow: nested baseline-aligned flex containers
// at several depths, and a dense-flow grid of many spanning items. Each should take well under a second.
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

std::string dense_grid(int items, int columns, int span) {
  std::string html = fmt::format(
      "<html><body><div style=\"display:grid;grid-auto-flow:dense;grid-template-columns:repeat({},1px)\">",
      columns);
  for (int i = 0; i < items; ++i) {
    // Every third item is one column wide so dense packing has holes to fill.
    html += fmt::format("<div style=\"grid-column:span {}\">x</div>", i % 3 == 0 ? 1 : span);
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
  return 0;
}
