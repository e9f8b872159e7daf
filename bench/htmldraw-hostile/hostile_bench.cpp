// Prints how long layout takes on pages that make naive layout slow: nested baseline-aligned flex containers
// at several depths, dense-flow grids of many spanning items (beside the same items in row flow), many
// floats, tables by cell count (with the time per cell against the smallest table's, which stays near 1
// when layout grows in proportion to the cells), spanning a thousand columns and nested a hundred deep, and
// multi-column containers by their spanners, their column count and their nesting, each timed per box
// against the smallest. Each should take well under a second.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench/flags.h"
#include "htmldraw/page/pipeline.h"

namespace {

const char* const kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
};

// A body holding `open` `depth` times, each inside the one before, then as many `close`.
std::string nested(int depth, std::string_view open, std::string_view close) {
  std::string html = "<html><body>";
  for (int i = 0; i < depth; ++i) html += open;
  for (int i = 0; i < depth; ++i) html += close;
  return html + "</body></html>";
}

std::string nested_baseline_flex(int depth) {
  return nested(depth, "<div style=\"display:flex;align-items:baseline\"><span>a</span>", "</div>");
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

// Rows of ten cells, `cells` in all, with a spanning cell every seventh row; collapsed borders when asked.
std::string table(int cells, bool collapse) {
  std::string html = fmt::format("<html><body><table style=\"border-collapse:{}\"><tbody>",
                                 collapse ? "collapse" : "separate");
  for (int row = 0; row * 10 < cells; ++row) {
    html += "<tr>";
    if (row % 7 == 3) {
      html += fmt::format("<td colspan=10 style=\"border:1px solid\">row {}</td>", row);
      continue;
    }
    for (int c = 0; c < 10; ++c) html += fmt::format("<td style=\"border:1px solid\">{} {}</td>", row, c);
  }
  return html + "</tbody></table></body></html>";
}

std::string wide_colspan_table(int rows) {
  std::string html = "<html><body><table>";
  for (int row = 0; row < rows; ++row) html += "<tr><td colspan=1000>a</td><td colspan=1000>b</td><td>c</td>";
  return html + "</table></body></html>";
}

std::string nested_tables(int depth) { return nested(depth, "<table><tr><td>x", "</td></tr></table>"); }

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

// Paragraphs in three columns, a spanning heading after each, so each one starts a new row of columns.
std::string multicol_spanners(int spanners) {
  std::string html = "<html><body><div style=\"columns:3;column-rule:1px solid\">";
  for (int i = 0; i < spanners; ++i)
    html += fmt::format(
        "<p>Paragraph {} of the story, long enough for a line or two in a column.</p>"
        "<h2 style=\"column-span:all\">Heading {}</h2>",
        i, i);
  return html + "</div></body></html>";
}

// As many columns as words, too narrow for any of them, each word a column of its own.
std::string multicol_columns(int columns) {
  std::string html =
      fmt::format("<html><body><div style=\"column-count:{};column-gap:0;column-rule:1px dashed\">", columns);
  for (int i = 0; i < columns; ++i) html += "word ";
  return html + "</div></body></html>";
}

std::string nested_multicols(int depth) { return nested(depth, "<div style=\"columns:2\">x ", "</div>"); }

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
  for (bool collapse : {false, true}) {
    double first_per_cell = 0;
    for (int cells : {1000, 2000, 4000, 8000, 16000}) {
      const double seconds = layout_seconds(table(cells, collapse), setup);
      const double per_cell = seconds / cells;
      if (first_per_cell == 0) first_per_cell = per_cell;
      fmt::print("table of {} cells{}: {:.3f} s, {:.1f} us a cell, {:.2f}x the 1000-cell table's\n", cells,
                 collapse ? " (collapsed borders)" : "", seconds, per_cell * 1e6, per_cell / first_per_cell);
      std::fflush(stdout);
    }
  }
  fmt::print("table of 100 rows of cells spanning 1000 columns: {:.3f} s\n",
             layout_seconds(wide_colspan_table(100), setup));
  fmt::print("tables nested 100 deep: {:.3f} s\n", layout_seconds(nested_tables(100), setup));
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
  // Multi-column layout cuts its content once per row of columns, however many columns it has.
  struct Growing {
    const char* what;
    std::string (*page)(int);
    std::vector<int> sizes;
  };
  const Growing multicol[] = {{"spanners", multicol_spanners, {125, 250, 500, 1000}},
                              {"columns", multicol_columns, {1250, 2500, 5000, 10000}},
                              {"nested multi-column containers", nested_multicols, {10, 20, 50}}};
  for (const Growing& g : multicol) {
    double first = 0;
    for (int n : g.sizes) {
      const double seconds = layout_seconds(g.page(n), setup);
      if (first == 0) first = seconds / n;
      fmt::print("{} {}: {:.3f} s, {:.2f}x the time per box of the first\n", n, g.what, seconds,
                 seconds / n / first);
      std::fflush(stdout);
    }
  }
  return 0;
}
