// Drawing a decoded picture into a rectangle of a cairo context (the rasteriser's, or a group's).
#pragma once

#include <cairo.h>

#include "htmldraw/paint/display_list.h"
#include "htmldraw/paint/raster_cache.h"

namespace htmldraw::paint::internal {

// Scales `image` to fill `rect` in the current user space. An SVG is drawn at that size as vectors,
// never at its own intrinsic size, so a huge declared size costs nothing. With a cache, an SVG drawn the
// same way before is painted from the pixels it gave then.
void draw_image(cairo_t* cr, const Image& image, const Rect& rect, RasterCache* cache = nullptr);

}  // namespace htmldraw::paint::internal
