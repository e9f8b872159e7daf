// What inline layout asks of the text stage: font metrics, advance widths and line break opportunities.
// The page stage adapts the shaper to it; tests can hand in a fixed-advance font.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "htmldraw/layout/box_style.h"

namespace htmldraw::layout {

// In the shaper's floating point; inline layout takes them into its unit.
struct FontMetrics {
  double ascent = 0;   // above the baseline, positive
  double descent = 0;  // below the baseline, positive
  double line_gap = 0;
};

struct BreakOpportunity {
  std::size_t offset = 0;  // a line may start at this byte offset
  bool mandatory = false;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual FontMetrics metrics(const FontDescription& font) = 0;
  // The font's x-height in px, which vertical-align: middle centres on; half an em where it isn't known.
  virtual double x_height(const FontDescription& font) { return font.size / 2; }
  // Advance width of the text shaped as one run, letter spacing included, as the shaper sums it.
  virtual float measure_advance(std::string_view text, const FontDescription& font) = 0;
  // The same width in layout's unit, rounded up as the reference engine snaps a text run's width, so a
  // run never overflows the room it was measured for.
  CSSPixels measure_width(std::string_view text, const FontDescription& font) {
    return LayoutUnit::from_float_ceil(measure_advance(text, font));
  }
  // Where lines may break inside the text (UAX #14), in increasing order, offsets in (0, size].
  virtual std::vector<BreakOpportunity> break_opportunities(std::string_view text) = 0;
};

}  // namespace htmldraw::layout
