// What the painter knows of the clips it set on a context, so that a glyph run can be drawn past cairo's
// clip, which would rasterise the clip's outline again for every run: the part of the run inside every
// clip is drawn unclipped, and what lies wholly outside the innermost is left out.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <span>

#include "htmldraw/paint/display_list.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {

struct KnownClip {
  enum class Kind {
    shape,    // the clip lets through what lies in the rounded rect below
    unknown,  // a clip whose outline isn't kept (a polygon, a map that turns or scales)
    fresh,    // a new context: nothing below it clips what is drawn on it
  };
  std::size_t depth = 0;  // the painter's open pushes once it was set; it goes when fewer stay open
  Kind kind = Kind::unknown;
  double left = 0, top = 0, right = 0, bottom = 0;  // in device px
  CornerRadii radii{};
};

// The clip of `cr` as painting begins: a single rectangle (or none) is known, anything else isn't.
KnownClip starting_clip(cairo_t* cr);

// The clip `shape` (fitted, in user space) sets, known in device px when the map only moves it.
KnownClip rounded_clip(cairo_t* cr, const RoundedRect& shape, std::size_t depth);

// The part of `box` whose every pixel lies wholly inside each clip (innermost last) back to the
// context's start, where each of `box`'s other pixels lies wholly outside the innermost clip: drawn
// unclipped, that part gives the pixels the clips give. Nothing when no such part is known.
std::optional<PixelBox> unclipped_part(std::span<const KnownClip> clips, const PixelBox& box);

// Whether `box` lies in the clip with a quarter pixel to spare from its curved corners (cairo draws a
// curve as straight pieces within a tenth of a pixel of it).
bool holds(const KnownClip& clip, const PixelBox& box);

}  // namespace htmldraw::paint::internal
