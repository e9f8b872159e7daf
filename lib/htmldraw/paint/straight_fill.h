// Box fills (rects and rounded rects in one colour) written straight into an image's pixels where their
// edges lie on whole pixels: the bytes cairo's fill gives, without a path and a scan conversion a box.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/known_clip.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {

// How much of each pixel a rounded box's fill covers, as cairo's scan conversion gives it (a pixel's
// coverage hangs on every edge that crosses its row, so the box is converted whole): worked out by cairo
// for each size and radii a paint meets more than once, kept for the rest of the paint.
class ShapeCoverage {
 public:
  struct Mask {
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface;  // A8, the box at its origin
    const std::uint8_t* coverage = nullptr;                  // its rows
    long stride = 0;
    std::vector<std::pair<long, long>> whole;  // each row's run of wholly covered pixels
  };
  // The coverage of a `width` × `height` box with `radii` (fitted); none the first time it is asked
  // for, as a box drawn once costs cairo no more than its coverage would.
  const Mask* of(long width, long height, const CornerRadii& radii);

 private:
  using Key = std::tuple<long, long, float, float, float, float, float, float, float, float>;
  // A paint keeps no more than this many bytes of coverage; past it, boxes go to cairo.
  static constexpr std::size_t MAX_BYTES = 4u << 20;
  std::map<Key, std::unique_ptr<Mask>> kept_;  // null: met once
  std::size_t bytes_ = 0;
};

// Fills `shape` (drawable, fitted) in `color` straight into the target's pixels, byte for byte as
// cairo_fill would with the default operator: when the map moves by whole pixels, the target is an
// ARGB32 image, the shape's edges fall on whole pixels, its pixels are all in `clear` and, rounded, it
// was met before in the paint. False, with nothing drawn, otherwise.
bool fill_straight(cairo_t* cr, const RoundedRect& shape, const Color& color, const ClearArea& clear,
                   ShapeCoverage& shapes);

}  // namespace htmldraw::paint::internal
