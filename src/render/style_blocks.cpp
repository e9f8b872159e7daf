// take_style_blocks: a plain text scan, not an HTML parse, so a face's CSS reaches the sheet whole.
#include "render/style_blocks.h"

namespace kirova::render {

StyleBlocks take_style_blocks(std::string_view page) {
  static constexpr std::string_view open = "<style";
  static constexpr std::string_view close = "</style>";
  StyleBlocks out;
  std::string_view rest = page;
  for (;;) {
    auto start = rest.find(open);
    if (start == std::string_view::npos) break;
    auto tag_end = rest.find('>', start);
    if (tag_end == std::string_view::npos) break;
    auto end = rest.find(close, tag_end + 1);
    if (end == std::string_view::npos) break;
    out.page.append(rest.substr(0, start));
    out.css.emplace_back(rest.substr(tag_end + 1, end - tag_end - 1));
    rest.remove_prefix(end + close.size());
  }
  out.page.append(rest);
  return out;
}

}  // namespace kirova::render
