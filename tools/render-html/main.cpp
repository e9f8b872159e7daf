// render-html: draws an HTML page the way the renderer library does and writes a PNG, and with --boxes the
// border box (canvas px) of every element that has an id, as JSON.
//   render-html PAGE.html --fonts DIR [--width 1280 --height 720] --out OUT.png [--boxes OUT.json]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "htmldraw/encode/png.h"
#include "htmldraw/page/page.h"

namespace {

constexpr const char* kUsage =
    "usage: render-html PAGE.html --fonts DIR [--width 1280 --height 720] --out OUT.png [--boxes OUT.json]\n";

// The page, fonts and out are required and stay empty until given. Without boxes, the page is
// drawn but not measured.
struct Options {
  std::string page;
  std::string fonts;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::string out;
  std::optional<std::string> boxes;
};

// Accepts 1 to 16384. The used count refuses trailing text: "12px" stops after 2 of its 4
// characters. A negative such as "-5" wraps to a huge value in stoul and fails the upper bound,
// and text that is no number throws.
std::optional<std::uint32_t> parse_side(const std::string& text) {
  try {
    std::size_t used = 0;
    unsigned long value = std::stoul(text, &used);
    if (used != text.size() || value == 0 || value > 16384) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Returns nothing for any mistake, and main then prints the usage. Options may come in any order
// around the page, a repeated option keeps its last value, and a second page is refused.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it. The conditions below call it only after the
    // name has matched, so an argument is never consumed by the wrong option. When the value is
    // missing, no branch matches and the last else refuses the line.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--fonts" && (v = value())) {
      options.fonts = *v;
    } else if (arg == "--out" && (v = value())) {
      options.out = *v;
    } else if (arg == "--boxes" && (v = value())) {
      options.boxes = *v;
    } else if (arg == "--width" && (v = value())) {
      auto side = parse_side(*v);
      if (!side) return std::nullopt;
      options.width = *side;
    } else if (arg == "--height" && (v = value())) {
      auto side = parse_side(*v);
      if (!side) return std::nullopt;
      options.height = *side;
    } else if (!arg.starts_with("--") && options.page.empty()) {
      options.page = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.page.empty() || options.fonts.empty() || options.out.empty()) return std::nullopt;
  return options;
}

// Returns nothing when the file can't be opened; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces an existing file. A failed open leaves the stream in a failed state, so the check at
// the end covers it too.
bool write_bytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 for bad arguments and 1 for a failing step.
int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  auto html = read_bytes(options->page);
  if (!html) {
    std::cerr << "render-html: can't read " << options->page << "\n";
    return 1;
  }

  htmldraw::text::FontCollection fonts;
  std::error_code ec;
  std::vector<std::filesystem::path> font_files;
  // With ec passed, a folder that can't be opened gives no entries instead of throwing, so the
  // error is tested after the loop.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(options->fonts, ec)) {
    if (entry.is_regular_file()) font_files.push_back(entry.path());
  }
  if (ec) {
    std::cerr << "render-html: can't read fonts from " << options->fonts << ": " << ec.message() << "\n";
    return 1;
  }
  // Directory order is unspecified. Sorting adds the fonts in the same order on every run.
  std::sort(font_files.begin(), font_files.end());
  for (const auto& file : font_files) {
    auto bytes = read_bytes(file);
    // A file that can't be read is passed over, and one the collection refuses costs a warning;
    // neither stops the drawing.
    if (!bytes) continue;
    if (auto added = fonts.add(std::move(*bytes)); !added) {
      std::cerr << "render-html: skipped " << file.string() << ": " << added.error() << "\n";
    }
  }

  // The view does not own the bytes; html lives until main returns, so it stays valid through
  // rendering and measuring.
  auto page =
      htmldraw::prepare_page(std::string_view(reinterpret_cast<const char*>(html->data()), html->size()));
  if (!page) {
    std::cerr << "render-html: " << page.error() << "\n";
    return 1;
  }
  htmldraw::Viewport viewport;
  viewport.width = options->width;
  viewport.height = options->height;
  // Shared by render and measure, so that the boxes are laid out with the same fonts and viewport
  // as the picture.
  htmldraw::RenderSetup setup{fonts, viewport, nullptr};

  auto picture = htmldraw::render(*page, setup);
  if (!picture) {
    std::cerr << "render-html: render: " << picture.error() << "\n";
    return 1;
  }
  auto png = htmldraw::encode::encode_png(picture->rgba, picture->width, picture->height);
  if (!png) {
    std::cerr << "render-html: encode: " << png.error() << "\n";
    return 1;
  }
  // Written before the boxes are measured, so the picture is kept even if measuring fails and the
  // exit code is 1.
  if (!write_bytes(options->out, png->data(), png->size())) {
    std::cerr << "render-html: can't write " << options->out << "\n";
    return 1;
  }

  if (options->boxes) {
    auto measured = htmldraw::measure(*page, setup);
    if (!measured) {
      std::cerr << "render-html: measure: " << measured.error() << "\n";
      return 1;
    }
    for (const auto& warning : measured->warnings) std::cerr << "render-html: " << warning << "\n";
    nlohmann::json boxes = nlohmann::json::array();
    for (const auto& box : measured->boxes) {
      if (box.id.empty()) continue;
      // The transformed border box's bounds, as a browser's getBoundingClientRect() gives them.
      const auto b =
          htmldraw::mapped_bounds(box.transform, 0, 0, box.width, box.height).value_or(htmldraw::Bounds{});
      // The sizes are those of the mapped bounds, not of the layout box: a 100 by 50 box turned by
      // 90 degrees is given as 50 by 100.
      boxes.push_back(
          {{"id", box.id}, {"x", b.x0}, {"y", b.y0}, {"width", b.x1 - b.x0}, {"height", b.y1 - b.y0}});
    }
    std::string text = nlohmann::json{{"boxes", boxes}}.dump(1) + "\n";
    if (!write_bytes(*options->boxes, text.data(), text.size())) {
      std::cerr << "render-html: can't write " << *options->boxes << "\n";
      return 1;
    }
  }
  return 0;
}
