// A glyph's coverage as the rasteriser draws it: FreeType's grey anti-aliased bitmap of the outline,
// unhinted, with the pen at one of four quarter-pixel phases across, as the reference browser places
// glyphs on Linux (positions kept to 1/4 px along the line, whole px down).
#pragma once

#include <cstdint>
#include <vector>

namespace htmldraw::text {

inline constexpr int kGlyphPhases = 4;

struct GlyphMask {
  // The top-left pixel of the mask from the pen's whole-pixel position, y down.
  int left = 0, top = 0;
  int width = 0, height = 0;
  int stride = 0;                      // bytes a row, a multiple of 4 (cairo's A8 stride)
  std::vector<std::uint8_t> coverage;  // stride × height, 0 (none) to 255 (full)
};

// Where a glyph's pen lands on the pixel grid: the whole pixel and the quarter-pixel phase across,
// x rounded to the nearest quarter and y to the nearest pixel.
struct PenPosition {
  long x = 0, y = 0;
  int phase = 0;  // 0 .. kGlyphPhases - 1, in quarters of a pixel to the right of x
};
PenPosition pen_position(double x, double y);

}  // namespace htmldraw::text
