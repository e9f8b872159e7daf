// Cutting the <style> blocks out of a rendered page, so the page's CSS can be parsed as one sheet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kirova::render {

struct StyleBlocks {
  std::string page;              // the page without its style blocks
  std::vector<std::string> css;  // each block's text, in page order, unchanged
};

// Exact, case-sensitive matching: "<style", the first ">" after it, then "</style>". A block that isn't
// closed stays in the page with everything after it.
StyleBlocks take_style_blocks(std::string_view page);

}  // namespace kirova::render
