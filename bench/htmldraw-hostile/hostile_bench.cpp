// Prints how long layout takes on pages that make naive layout slow: nested baseline-aligned flex containers
// at several depths, dense-flow grids of many spanning items (beside the same items in row flow) and many
// floats. Each should take well under a second.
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

// Floats of many sizes on both sides of one block, a paragraph wrapping round them after every tenth.
std::string many_floats(int floats) {
  std::string html = "<html><body><div style=\"width:600px;font-size:12px\">";
  for (int i = 0; i < floats; ++i) {
    html += fmt::format("<div style=\"float:{};width:{}px;height:{}px\"></div>", i % 2 ? "right" : "left",
                        20 + i % 7 * 10, 10 + i % 5 * 7);
    if (i % 10 == 9) html += "<p>Text that wraps round the floats beside it, line after line.</p>";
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
  // Placing a float and shortening a line look at the floats beside them; the time per float should stay
  // about the same as their number grows.
  int max_floats = std::stoi(kirova::bench::flag(argc, argv, "max-floats", "2000"));
  double first_per_float = 0;
  for (int n : {250, 500, 1000, 2000}) {
    if (n > max_floats) break;
    double seconds = layout_seconds(many_floats(n), setup);
    if (first_per_float == 0) first_per_float = seconds / n;
    fmt::print("{} floats: {:.3f} s, {:.2f}x the time per float of the first\n", n, seconds,
               seconds / n / first_per_float);
    std::fflush(stdout);
  }
  return 0;
}
