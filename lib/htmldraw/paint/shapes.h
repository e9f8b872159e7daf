// Paths for rects with elliptical corners, shared by the rasteriser and the border painter.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "htmldraw/paint/display_list.h"

namespace htmldraw::paint::internal {

// Coordinates and lengths are cut back to this many px: nothing farther out can show, and cairo's
// fixed-point numbers overflow not far beyond.
inline constexpr float max_length = 100000;

// The rect with its edges cut back into range and a negative size made empty; nothing when a
// value is NaN.
std::optional<Rect> drawable(const Rect& rect);
// The same for a rounded rect, its radii cut back and fitted (fit_radii).
std::optional<RoundedRect> drawable(const RoundedRect& shape);

// The rect with its radii scaled down together so that no two corners overlap (CSS Backgrounds 3,
// 5.5 "Overlapping Curves"), negative values clamped to zero.
RoundedRect fit_radii(const RoundedRect& shape);

bool has_radii(const CornerRadii& radii);

// Adds the closed outline of `shape` (already fitted) to the current path, clockwise.
void add_rounded_rect(cairo_t* cr, const RoundedRect& shape);

// Adds the quarter of an ellipse around (cx, cy) from angle `from` to `to` (radians, clockwise
// in screen space); a zero radius adds the centre point.
void add_corner_arc(cairo_t* cr, double cx, double cy, const CornerRadius& radius, double from, double to);

void set_color(cairo_t* cr, const Color& color);

inline bool on_whole_px(double v) { return v == std::floor(v); }

// Whether the map only moves (no scale, turn or skew), and whether it moves by whole device pixels.
inline bool only_moves(const cairo_matrix_t& m) { return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0; }
inline bool moves_by_whole_pixels(const cairo_matrix_t& m) {
  return only_moves(m) && on_whole_px(m.x0) && on_whole_px(m.y0);
}

// Whole device pixels: [left, right) × [top, bottom).
struct PixelBox {
  long left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

inline PixelBox intersection(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The device-space box {left, top, right, bottom} round the user-space box (x0, y0)–(x1, y1).
std::array<double, 4> device_bounds(cairo_t* cr, double x0, double y0, double x1, double y1);

// The device pixels `rect` (user px) reaches, grown by `grow` device px each way and cut to the clip.
PixelBox device_pixels(cairo_t* cr, const Rect& rect, double grow = 0);

// What `cr` draws on when it is an ARGB32 image (a group's own surface inside a group), with the offset
// from device px to its pixels; nothing for any other target.
struct ImageTarget {
  cairo_surface_t* surface = nullptr;
  double x_offset = 0, y_offset = 0;
};
std::optional<ImageTarget> image_target(cairo_t* cr);

// Draws a box's border; see DrawBorder.
void draw_border(cairo_t* cr, const DrawBorder& border);

// Draws the band outside a union of rects; see DrawUnionOutline.
void draw_union_outline(cairo_t* cr, const DrawUnionOutline& outline);

}  // namespace htmldraw::paint::internal
