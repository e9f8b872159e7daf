// Grid property texts are kept as written for layout to parse; their font- and viewport-relative lengths
// are made px here, where the element's font size, the root's and the viewport are known.
#pragma once

#include <string>
#include <string_view>

#include "htmldraw/css/values.h"

namespace htmldraw::style {

// "minmax(2rem, 1fr) 10vw" → "minmax(32px, 1fr) 128px" with a 16px root font and a 1280px viewport. Other
// text (names, keywords, px, %, fr, anything not a length) is left as it is.
std::string absolutize_grid_lengths(std::string_view text, const css::LengthContext& context);

}  // namespace htmldraw::style
