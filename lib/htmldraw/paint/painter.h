// The rasteriser's walk over a display list, shared by a whole drawing and a repaint of a part of the
// last picture, and the conversion of cairo's pixels to straight RGBA.
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "htmldraw/paint/damage.h"

namespace htmldraw::paint::internal {

// A repaint of one rectangle: everything is clipped to it, and drawing records whose bounds (from
// map_records of the same list) miss it are passed over.
struct PaintArea {
  PixelRect rect;
  const std::vector<MappedRecord>& records;
};

// Grey anti-aliasing without hinting, on every context that draws glyphs.
void set_font_options(cairo_t* cr);

// Draws `list` through `cr` onto the canvas of `canvas_pixels` pixels, all of it or only `area`, with
// what `cache` (when given) kept from earlier drawings. Unbalanced pushes are closed at the end; fails
// once `deadline` has passed or cairo fails.
std::expected<void, std::string> paint_list(cairo_t* cr, const DisplayList& list, std::int64_t canvas_pixels,
                                            std::optional<std::chrono::steady_clock::time_point> deadline,
                                            RasterCache* cache, const PaintArea* area = nullptr);

// `count` pixels of cairo's premultiplied native-endian ARGB32 as straight R, G, B, A bytes; `from`
// may be `to`.
void to_straight_rgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count);
// The same with the colour bytes kept in cairo's order: straight B, G, R, A.
void to_straight_bgra(const std::uint8_t* from, std::uint8_t* to, std::size_t count);
// True when all `count` pixels of cairo's words are opaque.
bool all_opaque(const std::uint8_t* from, std::size_t count);

}  // namespace htmldraw::paint::internal
