// What the painter knows of the clips it set on a context, in device px: glyph runs ask which part of a
// run may be drawn past cairo's clip (which rasterises its outline again for every run), box fills which
// pixels the clips let wholly through.
#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "htmldraw/paint/display_list.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {

// Device pixels where the clip in force lets everything through (all of each pixel): up to two boxes
// (a rounded clip's bands across and down), either of which may hold a fill. Not known under clips and
// targets the painter doesn't follow (polygons, layers drawn through contexts of their own).
struct ClearArea {
  bool known = false;
  std::array<PixelBox, 2> boxes{};
  bool holds(const PixelBox& box) const;
};

// Where both `area` and `by` are clear (the largest two parts).
ClearArea cut(const ClearArea& area, const ClearArea& by);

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
  // What this clip and those below it let wholly through, worked out as it is set so that a fill asks
  // once. Not known on a fresh context: the clips below don't bound it, and fills on a layer's or a
  // grown filter's own surface are left to cairo.
  ClearArea clear{};
};

// The clip of `cr` as painting begins: a single rectangle (or none) is known, anything else isn't.
KnownClip starting_clip(cairo_t* cr);

// The clip `shape` (fitted, in user space) sets inside `below`, known in device px when the map only
// moves it.
KnownClip rounded_clip(cairo_t* cr, const RoundedRect& shape, std::size_t depth, const KnownClip& below);

// A clip of whole device px set inside `below`.
KnownClip pixel_clip(const PixelBox& box, std::size_t depth, const KnownClip& below);

// The part of `box` whose every pixel lies wholly inside each clip (innermost last) back to the
// context's start, where each of `box`'s other pixels lies wholly outside the innermost clip: drawn
// unclipped, that part gives the pixels the clips give. Nothing when no such part is known.
std::optional<PixelBox> unclipped_part(std::span<const KnownClip> clips, const PixelBox& box);

// Whether `box` lies in the clip with a quarter pixel to spare from its curved corners (cairo draws a
// curve as straight pieces within a tenth of a pixel of it).
bool holds(const KnownClip& clip, const PixelBox& box);

}  // namespace htmldraw::paint::internal
