// Fuzz target: a page to pixels. The input is HTML, optionally followed by a NUL byte and an extra style
// sheet, drawn small with the Inter font so text is shaped and laid out.
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "htmldraw/page/page.h"

namespace {

const htmldraw::text::FontCollection& fonts() {
  static const htmldraw::text::FontCollection* collection = [] {
    auto* c = new htmldraw::text::FontCollection;
    std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) (void)c->add(std::move(bytes));
    return c;
  }();
  return *collection;
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto split = input.find('\0');
  std::string_view html = input.substr(0, split);
  std::string_view css = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  htmldraw::Viewport viewport;
  viewport.width = 160;
  viewport.height = 90;
  (void)htmldraw::render_html(html, css, {fonts(), viewport, nullptr});
  return 0;
}
