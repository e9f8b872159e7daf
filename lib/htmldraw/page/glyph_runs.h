// A fragment of laid-out text as the glyph runs that draw it: one run per face and size, in canvas px.
#pragma once

#include <vector>

#include "htmldraw/layout/layout_state.h"
#include "htmldraw/page/font_measurer.h"
#include "htmldraw/paint/display_list.h"

namespace htmldraw::page {

// `origin` is the canvas place of the block container the fragment's lines belong to.
std::vector<paint::GlyphRun> glyph_runs(FontMeasurer& measurer, const layout::TextFragment& fragment,
                                        layout::Point origin, paint::Color color);

}  // namespace htmldraw::page
