// The grid part of the layout's style record, read from the computed style's grid texts.
#pragma once

#include "htmldraw/layout/grid_style.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::page {

// Values that don't parse take their initial value, as an invalid declaration would.
layout::GridStyle grid_style_from(const style::ComputedStyle& style);

}  // namespace htmldraw::page
