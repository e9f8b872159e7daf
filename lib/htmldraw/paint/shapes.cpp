// Paths for rects with elliptical corners.
#include <algorithm>
#include <cmath>
#include <utility>

#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {

// Cuts the edges to ±max_length rather than the size, so a rect that starts too far out keeps its
// far edge: x = -max_length - 10 with width 30 gives left = -max_length and width 20. A negative
// width or height counts as 0, and a NaN in any field gives nothing.
std::optional<Rect> drawable(const Rect& rect) {
  if (std::isnan(rect.x) || std::isnan(rect.y) || std::isnan(rect.width) || std::isnan(rect.height)) {
    return std::nullopt;
  }
  auto cut = [](double v) {
    return static_cast<float>(std::clamp(v, -double{max_length}, double{max_length}));
  };
  float left = cut(rect.x), top = cut(rect.y);
  // Added up in double, so that two huge floats can't overflow to infinity before the cut.
  float right = cut(double{rect.x} + std::max(0.0f, rect.width));
  float bottom = cut(double{rect.y} + std::max(0.0f, rect.height));
  if (std::isnan(right) || std::isnan(bottom)) return std::nullopt;  // -inf + inf
  return Rect{left, top, right - left, bottom - top};
}

std::optional<RoundedRect> drawable(const RoundedRect& shape) {
  auto rect = drawable(shape.rect);
  if (!rect) return std::nullopt;
  RoundedRect result{*rect, shape.radii};
  CornerRadii& r = result.radii;
  for (CornerRadius* corner : {&r.top_left, &r.top_right, &r.bottom_right, &r.bottom_left}) {
    // A NaN radius only makes its corner square, while a NaN in the rect rejects the whole shape.
    for (float* v : {&corner->x, &corner->y}) *v = std::isnan(*v) ? 0 : std::clamp(*v, 0.0f, max_length);
  }
  return fit_radii(result);
}

// One factor, set by the tightest side, shrinks all the radii, so each corner keeps its
// proportions. On a side 100 long, radii of 80 and 120 give 100 / 200 = 0.5, so they become 40 and
// 60 and the other corners halve too.
RoundedRect fit_radii(const RoundedRect& shape) {
  RoundedRect fitted = shape;
  fitted.rect.width = std::max(0.0f, shape.rect.width);
  fitted.rect.height = std::max(0.0f, shape.rect.height);
  CornerRadii& r = fitted.radii;
  for (CornerRadius* corner : {&r.top_left, &r.top_right, &r.bottom_right, &r.bottom_left}) {
    corner->x = std::max(0.0f, corner->x);
    corner->y = std::max(0.0f, corner->y);
  }
  float w = fitted.rect.width, h = fitted.rect.height;
  float factor = 1;
  auto limit = [&](float side, float a, float b) {
    // No side is negative here, so the test also rules out dividing by zero. A side of 0 with any
    // radius on it gives factor 0, which squares every corner.
    if (a + b > side) factor = std::min(factor, side / (a + b));
  };
  limit(w, r.top_left.x, r.top_right.x);
  limit(w, r.bottom_left.x, r.bottom_right.x);
  limit(h, r.top_left.y, r.bottom_left.y);
  limit(h, r.top_right.y, r.bottom_right.y);
  if (factor < 1) {
    for (CornerRadius* corner : {&r.top_left, &r.top_right, &r.bottom_right, &r.bottom_left}) {
      corner->x *= factor;
      corner->y *= factor;
    }
  }
  // A corner round in one direction only is square.
  for (CornerRadius* corner : {&r.top_left, &r.top_right, &r.bottom_right, &r.bottom_left}) {
    if (corner->x <= 0 || corner->y <= 0) *corner = {};
  }
  return fitted;
}

bool has_radii(const CornerRadii& radii) {
  for (const CornerRadius& corner :
       {radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left}) {
    if (corner.x > 0 && corner.y > 0) return true;
  }
  return false;
}

// Draws a unit circle's arc under a scale that makes it an ellipse; cairo joins it to the current
// point with a straight line. Angles run from +x towards +y.
void add_corner_arc(cairo_t* cr, double cx, double cy, const CornerRadius& radius, double from, double to) {
  if (radius.x <= 0 || radius.y <= 0) {
    cairo_line_to(cr, cx, cy);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, radius.x, radius.y);
  cairo_arc(cr, 0, 0, 1, from, to);
  // The path keeps its points as already transformed, so undoing the scale leaves the arc in place
  // and spares a later stroke's pen from being stretched.
  cairo_restore(cr);
}

void add_rounded_rect(cairo_t* cr, const RoundedRect& shape) {
  const Rect& b = shape.rect;
  const CornerRadii& r = shape.radii;
  if (!has_radii(r)) {
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    return;
  }
  double left = b.x, top = b.y, right = b.x + b.width, bottom = b.y + b.height;
  // Without a new sub-path the first arc would be joined by a line to whatever the path held
  // before.
  cairo_new_sub_path(cr);
  add_corner_arc(cr, left + r.top_left.x, top + r.top_left.y, r.top_left, M_PI, 1.5 * M_PI);
  add_corner_arc(cr, right - r.top_right.x, top + r.top_right.y, r.top_right, 1.5 * M_PI, 2 * M_PI);
  add_corner_arc(cr, right - r.bottom_right.x, bottom - r.bottom_right.y, r.bottom_right, 0, 0.5 * M_PI);
  add_corner_arc(cr, left + r.bottom_left.x, bottom - r.bottom_left.y, r.bottom_left, 0.5 * M_PI, M_PI);
  cairo_close_path(cr);
}

void set_color(cairo_t* cr, const Color& color) {
  cairo_set_source_rgba(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0);
}

// All four corners are mapped, since under a turn or skew any of them may be outermost: a quarter
// turn can take (0, 0)–(10, 10) to (-10, 0)–(0, 10).
std::array<double, 4> device_bounds(cairo_t* cr, double x0, double y0, double x1, double y1) {
  std::array<double, 4> box{1e30, 1e30, -1e30, -1e30};
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    cairo_user_to_device(cr, &x, &y);
    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
  return box;
}

std::optional<ImageTarget> image_target(cairo_t* cr) {
  // Inside a pushed group this is the group's surface, whose device offset says where it lies. The
  // reference is borrowed from `cr`, so it mustn't be destroyed.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) {
    return std::nullopt;
  }
  ImageTarget image{target};
  cairo_surface_get_device_offset(target, &image.x_offset, &image.y_offset);
  return image;
}

// Rounds outwards after growing: edges 10.4 and 20.2 grown by 3 become 7 and 24, if the clip
// allows. A rect far outside the clip comes out with its edges crossed, so test for empty before
// using the size.
PixelBox device_pixels(cairo_t* cr, const Rect& rect, double grow) {
  const double x0 = rect.x, y0 = rect.y;
  const auto [dx0, dy0, dx1, dy1] = device_bounds(cr, x0, y0, x0 + rect.width, y0 + rect.height);
  cairo_save(cr);
  // Clip extents come back in user space; under the identity matrix that is device space, like the
  // bounds above.
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_restore(cr);
  return {
      std::lround(std::floor(std::max(dx0 - grow, cx0))), std::lround(std::floor(std::max(dy0 - grow, cy0))),
      std::lround(std::ceil(std::min(dx1 + grow, cx1))), std::lround(std::ceil(std::min(dy1 + grow, cy1)))};
}

}  // namespace htmldraw::paint::internal
