// The outline around a union of rects, as browsers draw an inline box's outline over the lines it spans:
// everything within offset + width of the rects, less everything within offset of them.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {
namespace {

// Each rect grown by `by` px on every side, all clockwise: filled with the winding rule, their union.
void add_grown_rects(cairo_t* cr, const std::vector<Rect>& rects, float by) {
  for (const Rect& r : rects) {
    auto grown = drawable(Rect{r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by});
    if (grown && grown->width > 0 && grown->height > 0)
      cairo_rectangle(cr, grown->x, grown->y, grown->width, grown->height);
  }
}

}  // namespace

void draw_union_outline(cairo_t* cr, const DrawUnionOutline& outline) {
  if (outline.color.a == 0 || !(outline.width > 0) || !std::isfinite(outline.offset) || outline.rects.empty())
    return;
  const float width = std::min(outline.width, max_length),
              offset = std::clamp(outline.offset, -max_length, max_length);
  // The band is drawn in a layer of its own (only as large as the band), so that clearing the inside
  // leaves what lies beneath.
  cairo_save(cr);
  cairo_new_path(cr);
  add_grown_rects(cr, outline.rects, std::abs(offset) + width + 1);
  cairo_clip(cr);
  cairo_push_group(cr);
  cairo_new_path(cr);
  add_grown_rects(cr, outline.rects, offset + width);
  set_color(cr, outline.color);
  cairo_fill(cr);
  add_grown_rects(cr, outline.rects, offset);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace htmldraw::paint::internal
