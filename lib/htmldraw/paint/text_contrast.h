// How glyph coverage is adjusted for the text's colour before it is blended, as the reference
// browser's rasteriser does on Linux: a contrast boost and a 1.2 gamma that thin dark text on light
// ground a little and thicken light text on dark ground.
#pragma once

#include <array>
#include <cstdint>

#include "htmldraw/paint/display_list.h"

namespace htmldraw::paint::internal {

using CoverageTable = std::array<std::uint8_t, 256>;

// The table for text drawn in `color` (its alpha plays no part): coverage in, coverage out.
const CoverageTable& coverage_table(const Color& color);

}  // namespace htmldraw::paint::internal
