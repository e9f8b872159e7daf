// Carries the computed text wrapping and truncation properties (word-break, overflow-wrap, text-overflow,
// line-clamp and its -webkit- form) over to the layout's box style.
#pragma once

#include "htmldraw/layout/box_style.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::page {

void apply_text_wrapping(const style::ComputedStyle& from, layout::BoxStyle& to);

}  // namespace htmldraw::page
