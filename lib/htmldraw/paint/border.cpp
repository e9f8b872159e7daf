// Border painting: the ring between the outer edge and the inner edge (outer radii reduced by
// the side widths), one side at a time inside the wedge that reaches from its outer corners to
// its inner corners, solid as a fill, dashed and dotted as strokes along the side's middle line.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {
namespace {

enum Side { top, right, bottom, left };

bool visible(const BorderSide& side) {
  return side.width > 0 && side.style != BorderStyle::none && side.color.a > 0;
}

// The inner edge: the border box shrunk by the widths; each radius shrinks by the width of the
// side it runs along (CSS Backgrounds 3, 5.2 "Corner Shaping").
RoundedRect inner_edge(const RoundedRect& outer, const std::array<float, 4>& w) {
  RoundedRect inner;
  inner.rect = {outer.rect.x + w[left], outer.rect.y + w[top],
                std::max(0.0f, outer.rect.width - w[left] - w[right]),
                std::max(0.0f, outer.rect.height - w[top] - w[bottom])};
  auto shrink = [](CornerRadius r, float wx, float wy) {
    return CornerRadius{std::max(0.0f, r.x - wx), std::max(0.0f, r.y - wy)};
  };
  const CornerRadii& r = outer.radii;
  inner.radii = {shrink(r.top_left, w[left], w[top]), shrink(r.top_right, w[right], w[top]),
                 shrink(r.bottom_right, w[right], w[bottom]), shrink(r.bottom_left, w[left], w[bottom])};
  return fit_radii(inner);
}

void add_ring(cairo_t* cr, const RoundedRect& outer, const RoundedRect& inner) {
  add_rounded_rect(cr, outer);
  if (inner.rect.width > 0 && inner.rect.height > 0) add_rounded_rect(cr, inner);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
}

// The wedge of one side: bounded by its outer edge and the rays from its outer corners through
// the matching inner corners, which run on to the middle of the box. The four wedges tile the
// box, so the round parts of the corners belong to a side too.
void add_wedge(cairo_t* cr, Side side, const Rect& o, const Rect& i) {
  struct Point {
    double x, y;
  };
  double cx = o.x + o.width / 2, cy = o.y + o.height / 2;
  auto ray_end = [&](Point outer, Point inner) {
    double dx = inner.x - outer.x, dy = inner.y - outer.y;
    if (dx == 0 && dy == 0) return Point{cx, cy};  // neither side has a width here
    double t = std::numeric_limits<double>::infinity();
    if (dx != 0) t = std::min(t, (cx - outer.x) / dx);
    if (dy != 0) t = std::min(t, (cy - outer.y) / dy);
    return Point{outer.x + dx * t, outer.y + dy * t};
  };
  Point tl{o.x, o.y}, tr{o.x + o.width, o.y}, br{o.x + o.width, o.y + o.height}, bl{o.x, o.y + o.height};
  Point itl{i.x, i.y}, itr{i.x + i.width, i.y}, ibr{i.x + i.width, i.y + i.height}, ibl{i.x, i.y + i.height};
  Point first{}, second{}, first_inner{}, second_inner{};
  switch (side) {
    case top:
      first = tl, second = tr, first_inner = itl, second_inner = itr;
      break;
    case right:
      first = tr, second = br, first_inner = itr, second_inner = ibr;
      break;
    case bottom:
      first = br, second = bl, first_inner = ibr, second_inner = ibl;
      break;
    case left:
      first = bl, second = tl, first_inner = ibl, second_inner = itl;
      break;
  }
  Point first_end = ray_end(first, first_inner), second_end = ray_end(second, second_inner);
  cairo_move_to(cr, first.x, first.y);
  cairo_line_to(cr, second.x, second.y);
  cairo_line_to(cr, second_end.x, second_end.y);
  cairo_line_to(cr, cx, cy);
  cairo_line_to(cr, first_end.x, first_end.y);
  cairo_close_path(cr);
}

double path_length(cairo_t* cr) {
  cairo_path_t* path = cairo_copy_path_flat(cr);
  double length = 0, x = 0, y = 0, start_x = 0, start_y = 0;
  for (int k = 0; k < path->num_data; k += path->data[k].header.length) {
    const cairo_path_data_t* data = &path->data[k];
    switch (data->header.type) {
      case CAIRO_PATH_MOVE_TO:
        x = start_x = data[1].point.x, y = start_y = data[1].point.y;
        break;
      case CAIRO_PATH_LINE_TO:
        length += std::hypot(data[1].point.x - x, data[1].point.y - y);
        x = data[1].point.x, y = data[1].point.y;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        length += std::hypot(start_x - x, start_y - y);
        x = start_x, y = start_y;
        break;
      case CAIRO_PATH_CURVE_TO:
        break;  // a flattened path has none
    }
  }
  cairo_path_destroy(path);
  return length;
}

// The middle line of one side, from halfway round its first corner to halfway round its last.
// Square corners: a dash runs on to the outer corner, a dot is centred in the corner square.
void add_middle_line(cairo_t* cr, Side side, const RoundedRect& outer, const std::array<float, 4>& w,
                     bool to_outer_corner) {
  const Rect& o = outer.rect;
  const CornerRadii& r = outer.radii;
  double l = o.x + w[left] / 2, t = o.y + w[top] / 2, rr = o.x + o.width - w[right] / 2,
         b = o.y + o.height - w[bottom] / 2;
  auto mid = [](CornerRadius radius, float wx, float wy) {
    return CornerRadius{std::max(0.0f, radius.x - wx / 2), std::max(0.0f, radius.y - wy / 2)};
  };
  CornerRadius tl = mid(r.top_left, w[left], w[top]), tr = mid(r.top_right, w[right], w[top]),
               br = mid(r.bottom_right, w[right], w[bottom]), bl = mid(r.bottom_left, w[left], w[bottom]);
  auto round = [](CornerRadius c) { return c.x > 0 && c.y > 0; };
  double pi = M_PI;
  cairo_new_path(cr);
  switch (side) {
    case top:
      if (round(tl)) {
        add_corner_arc(cr, l + tl.x, t + tl.y, tl, 1.25 * pi, 1.5 * pi);
      } else {
        cairo_move_to(cr, to_outer_corner ? o.x : l, t);
      }
      if (round(tr)) {
        add_corner_arc(cr, rr - tr.x, t + tr.y, tr, 1.5 * pi, 1.75 * pi);
      } else {
        cairo_line_to(cr, to_outer_corner ? o.x + o.width : rr, t);
      }
      break;
    case right:
      if (round(tr)) {
        add_corner_arc(cr, rr - tr.x, t + tr.y, tr, 1.75 * pi, 2 * pi);
      } else {
        cairo_move_to(cr, rr, to_outer_corner ? o.y : t);
      }
      if (round(br)) {
        add_corner_arc(cr, rr - br.x, b - br.y, br, 0, 0.25 * pi);
      } else {
        cairo_line_to(cr, rr, to_outer_corner ? o.y + o.height : b);
      }
      break;
    case bottom:
      if (round(br)) {
        add_corner_arc(cr, rr - br.x, b - br.y, br, 0.25 * pi, 0.5 * pi);
      } else {
        cairo_move_to(cr, to_outer_corner ? o.x + o.width : rr, b);
      }
      if (round(bl)) {
        add_corner_arc(cr, l + bl.x, b - bl.y, bl, 0.5 * pi, 0.75 * pi);
      } else {
        cairo_line_to(cr, to_outer_corner ? o.x : l, b);
      }
      break;
    case left:
      if (round(bl)) {
        add_corner_arc(cr, l + bl.x, b - bl.y, bl, 0.75 * pi, pi);
      } else {
        cairo_move_to(cr, l, to_outer_corner ? o.y + o.height : b);
      }
      if (round(tl)) {
        add_corner_arc(cr, l + tl.x, t + tl.y, tl, pi, 1.25 * pi);
      } else {
        cairo_line_to(cr, l, to_outer_corner ? o.y : t);
      }
      break;
  }
}

// Dashes three widths long, gaps stretched so that whole dashes end at both corners.
void set_dashes(cairo_t* cr, double length, double width) {
  double dash = 3 * width;
  if (length <= dash) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  double count = std::max(1.0, std::round((length + dash) / (2 * dash)));
  double gap = count > 1 ? (length - count * dash) / (count - 1) : length;
  if (gap <= 0) gap = dash, count = 1;
  double pattern[] = {dash, gap};
  cairo_set_dash(cr, pattern, 2, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Round dots one width across, spaced so that a dot sits on each end.
void set_dots(cairo_t* cr, double length, double width) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (length < width) {
    cairo_set_dash(cr, nullptr, 0, 0);  // one dot; cairo refuses a pattern of zeros
    return;
  }
  double count = std::max(1.0, std::round(length / (2 * width)));
  double pattern[] = {0, length / count};
  cairo_set_dash(cr, pattern, 2, 0);
}

}  // namespace

void draw_border(cairo_t* cr, const DrawBorder& border) {
  const std::array<const BorderSide*, 4> sides = {&border.top, &border.right, &border.bottom, &border.left};
  std::array<float, 4> widths{};
  bool any = false, uniform_solid = true;
  for (int s = 0; s < 4; ++s) {
    widths[s] = visible(*sides[s]) ? std::min(sides[s]->width, max_length) : 0;
    any = any || widths[s] > 0;
    if (!visible(*sides[s]) || sides[s]->style != BorderStyle::solid || sides[s]->color != border.top.color) {
      uniform_solid = false;
    }
  }
  auto drawable_outer = drawable(border.outer);
  if (!any || !drawable_outer) return;
  RoundedRect outer = *drawable_outer;
  RoundedRect inner = inner_edge(outer, widths);

  cairo_save(cr);
  if (uniform_solid) {
    // One fill, so no seams show where the sides meet.
    cairo_new_path(cr);
    add_ring(cr, outer, inner);
    set_color(cr, border.top.color);
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  for (int s = 0; s < 4; ++s) {
    if (widths[s] <= 0) continue;
    const BorderSide& side = *sides[s];
    cairo_save(cr);
    cairo_new_path(cr);
    add_ring(cr, outer, inner);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    add_wedge(cr, static_cast<Side>(s), outer.rect, inner.rect);
    cairo_clip(cr);
    set_color(cr, side.color);
    if (side.style == BorderStyle::solid) {
      cairo_paint(cr);
    } else {
      bool dotted = side.style == BorderStyle::dotted;
      add_middle_line(cr, static_cast<Side>(s), outer, widths, !dotted);
      double length = path_length(cr);
      if (dotted) {
        set_dots(cr, length, widths[s]);
      } else {
        set_dashes(cr, length, widths[s]);
      }
      cairo_set_line_width(cr, widths[s]);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace htmldraw::paint::internal
