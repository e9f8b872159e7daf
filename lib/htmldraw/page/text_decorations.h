// The underlines, overlines and lines through a fragment of text, from the decorations its decorating
// boxes apply to it, placed, sized and cut round the glyphs' ink as the reference browser does.
#pragma once

#include <span>

#include "htmldraw/layout/box_style.h"
#include "htmldraw/page/font_measurer.h"
#include "htmldraw/paint/display_list.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::page {

struct DecoratedText {
  const style::ComputedStyle& style;     // the text's
  const layout::FontDescription& font;   // the text's
  float x = 0, width = 0, baseline = 0;  // canvas px
  std::span<const paint::GlyphRun> runs;
};

// Underlines and overlines go beneath the text, lines through over it.
enum class DecorationLayer { beneath_text, over_text };

void add_text_decorations(paint::DisplayList& list, FontMeasurer& measurer, const DecoratedText& text,
                          DecorationLayer layer);

}  // namespace htmldraw::page
