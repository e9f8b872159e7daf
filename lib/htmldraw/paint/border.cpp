// Border painting: the ring between the outer edge and the inner edge (outer radii reduced by
// the side widths), one side at a time inside the wedge that reaches from its outer corners to
// its inner corners: solid and the 3D styles as fills, double as two bands, dashed and dotted as
// strokes along the side's middle line.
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
// the matching inner corners, which run on to the point where the wedges meet. The four wedges tile
// the box, so the round parts of the corners belong to a side too. They meet where the box is split
// in the ratio of opposite widths, which is past the inner corners whenever the inner edge has room:
// a box with no height between a top border and no bottom one is all top border.
void add_wedge(cairo_t* cr, Side side, const Rect& o, const Rect& i, const std::array<float, 4>& w) {
  struct Point {
    double x, y;
  };
  auto split = [](double start, double length, double near, double far) {
    return start + (near + far > 0 ? length * near / (near + far) : length / 2);
  };
  double cx = split(o.x, o.width, w[left], w[right]), cy = split(o.y, o.height, w[top], w[bottom]);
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

// The middle line of one side of a border with square corners: a dash runs on to the outer corner, a
// dot is centred in the corner square.
void add_middle_line(cairo_t* cr, Side side, const RoundedRect& outer, const std::array<float, 4>& w,
                     bool to_outer_corner) {
  const Rect& o = outer.rect;
  double l = o.x + w[left] / 2, t = o.y + w[top] / 2, rr = o.x + o.width - w[right] / 2,
         b = o.y + o.height - w[bottom] / 2;
  double x0 = to_outer_corner ? o.x : l, x1 = to_outer_corner ? o.x + o.width : rr;
  double y0 = to_outer_corner ? o.y : t, y1 = to_outer_corner ? o.y + o.height : b;
  cairo_new_path(cr);
  switch (side) {
    case top:
      cairo_move_to(cr, x0, t), cairo_line_to(cr, x1, t);
      break;
    case right:
      cairo_move_to(cr, rr, y0), cairo_line_to(cr, rr, y1);
      break;
    case bottom:
      cairo_move_to(cr, x1, b), cairo_line_to(cr, x0, b);
      break;
    case left:
      cairo_move_to(cr, l, y1), cairo_line_to(cr, l, y0);
      break;
  }
}

// How far apart dashes of `dash` px are put so that whole ones end on both corners (a closed path: as
// many gaps as dashes): the count whose gap comes nearest to `gap`, as the reference browser picks it.
double best_gap(double length, double dash, double gap, bool closed) {
  double fewer = std::floor((length + gap) / (dash + gap)), more = fewer + 1;
  double more_gap = (length - more * dash) / (closed ? more : more - 1);
  if (fewer < (closed ? 1 : 2)) return more_gap;
  double fewer_gap = (length - fewer * dash) / (closed ? fewer : fewer - 1);
  return more_gap <= 0 || std::abs(fewer_gap - gap) < std::abs(more_gap - gap) ? fewer_gap : more_gap;
}

// Dashes of two widths with gaps of one, three and two on borders thinner than 3 px; dots of 3 px
// and less are squares one width long. A side too short for two is drawn whole.
void set_dashes(cairo_t* cr, double length, double width, bool dotted, bool closed) {
  bool thin = width < 3;
  double dash = dotted ? width : width * (thin ? 3 : 2);
  double gap = dotted ? width : width * (thin ? 2 : 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  if (length <= 2 * dash) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  double pattern[] = {dash, best_gap(length, dash, gap, closed)};
  cairo_set_dash(cr, pattern, 2, 0);
}

// Round dots one width across, spaced so that a dot sits on each end (all round a closed path).
void set_dots(cairo_t* cr, double length, double width, bool closed) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (length < width) {
    cairo_set_dash(cr, nullptr, 0, 0);  // one dot; cairo refuses a pattern of zeros
    return;
  }
  double step = closed ? best_gap(length, width, width, true) + width
                       : length / std::max(1.0, std::round(length / (2 * width)));
  double pattern[] = {0, step};
  cairo_set_dash(cr, pattern, 2, 0);
}

// A rounded border's middle line, the whole way round clockwise from the end of its top-left corner:
// each side's dashes are a part of one pattern along it.
void add_centerline(cairo_t* cr, const RoundedRect& outer, const std::array<float, 4>& widths) {
  std::array<float, 4> half{};
  for (int i = 0; i < 4; ++i) half[i] = widths[i] / 2;
  const RoundedRect mid = inner_edge(outer, half);
  const Rect& b = mid.rect;
  const CornerRadii& r = mid.radii;
  double l = b.x, t = b.y, rr = b.x + b.width, bt = b.y + b.height;
  cairo_new_path(cr);
  cairo_move_to(cr, l + r.top_left.x, t);
  add_corner_arc(cr, rr - r.top_right.x, t + r.top_right.y, r.top_right, 1.5 * M_PI, 2 * M_PI);
  add_corner_arc(cr, rr - r.bottom_right.x, bt - r.bottom_right.y, r.bottom_right, 0, 0.5 * M_PI);
  add_corner_arc(cr, l + r.bottom_left.x, bt - r.bottom_left.y, r.bottom_left, 0.5 * M_PI, M_PI);
  add_corner_arc(cr, l + r.top_left.x, t + r.top_left.y, r.top_left, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

// The darker and the lighter shade of a groove, ridge, inset or outset border's colour, as the
// reference browser makes them; black is taken as a dark grey first so that both shades show.
Color shade(Color c, bool dark) {
  if (c.r == 0 && c.g == 0 && c.b == 0) {
    c = {84, 84, 84, c.a};
    if (dark) return c;
  }
  float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
  float v = std::max({r, g, b});
  float k = dark ? std::max(0.0f, (v - 0.33f) / v) : std::min(1.0f, v + 0.33f) / v;
  constexpr float kScale = 255.99998f;  // just under 256, so that 1 stays 255
  auto channel = [&](float x) { return static_cast<std::uint8_t>(std::min(255.0f, k * x * kScale)); };
  return {channel(r), channel(g), channel(b), c.a};
}

// Whether a side of a 3D style shows the darker shade: an inset's top and left do, an outset's bottom
// and right; a groove is an inset outside an outset, a ridge the other way round.
bool shows_dark(BorderStyle style, Side side, bool inner_half) {
  bool inset_like = style == BorderStyle::inset || style == BorderStyle::groove;
  if (inner_half) inset_like = !inset_like;
  return (side == top || side == left) == inset_like;
}

// The ring between the edges `from` and `to` px in from the outer edge, filled.
void fill_band(cairo_t* cr, const RoundedRect& outer, const std::array<float, 4>& from,
               const std::array<float, 4>& to) {
  cairo_new_path(cr);
  add_ring(cr, inner_edge(outer, from), inner_edge(outer, to));
  cairo_fill(cr);
}

// One side's paint inside its part of the ring (the clip in force).
void paint_side(cairo_t* cr, Side s, const BorderSide& side, const RoundedRect& outer,
                const std::array<float, 4>& widths) {
  const std::array<float, 4> none{};
  switch (side.style) {
    case BorderStyle::inset:
    case BorderStyle::outset:
      set_color(cr, shade(side.color, shows_dark(side.style, s, false)));
      cairo_paint(cr);
      break;
    case BorderStyle::groove:
    case BorderStyle::ridge: {
      std::array<float, 4> half{};
      for (int i = 0; i < 4; ++i) half[i] = std::floor(widths[i] / 2);
      set_color(cr, shade(side.color, shows_dark(side.style, s, false)));
      fill_band(cr, outer, none, half);
      set_color(cr, shade(side.color, shows_dark(side.style, s, true)));
      fill_band(cr, outer, half, widths);
      break;
    }
    case BorderStyle::double_: {
      // Stripes of a third, in whole px: (w + 1) / 3 outside, from (2w + 1) / 3 in; thinner than
      // 3 px it is solid.
      std::array<float, 4> outer_stripe{}, inner_from{};
      for (int i = 0; i < 4; ++i) {
        bool solid = widths[i] < 3;
        outer_stripe[i] = solid ? widths[i] : std::floor((widths[i] + 1) / 3);
        inner_from[i] = solid ? widths[i] : std::floor((2 * widths[i] + 1) / 3);
      }
      set_color(cr, side.color);
      fill_band(cr, outer, none, outer_stripe);
      fill_band(cr, outer, inner_from, widths);
      break;
    }
    case BorderStyle::dashed:
    case BorderStyle::dotted: {
      bool round_dots = side.style == BorderStyle::dotted && widths[s] > 3;
      // Square corners: the side's own line; round ones: the whole way round, as the reference does.
      bool closed = has_radii(outer.radii);
      set_color(cr, side.color);
      if (closed) {
        add_centerline(cr, outer, widths);
      } else {
        add_middle_line(cr, s, outer, widths, !round_dots);
      }
      double length = path_length(cr);
      if (round_dots) {
        set_dots(cr, length, widths[s], closed);
      } else {
        set_dashes(cr, length, widths[s], side.style == BorderStyle::dotted, closed);
      }
      cairo_set_line_width(cr, widths[s]);
      cairo_stroke(cr);
      break;
    }
    default:
      set_color(cr, side.color);
      cairo_paint(cr);
  }
}

}  // namespace

void draw_border(cairo_t* cr, const DrawBorder& border) {
  const std::array<const BorderSide*, 4> sides = {&border.top, &border.right, &border.bottom, &border.left};
  std::array<float, 4> widths{};
  bool any = false, uniform_solid = true;
  const BorderSide* first = nullptr;
  for (int s = 0; s < 4; ++s) {
    widths[s] = visible(*sides[s]) ? std::min(sides[s]->width, max_length) : 0;
    any = any || widths[s] > 0;
    // Sides that draw nothing don't keep the others from being one fill.
    if (!visible(*sides[s])) continue;
    if (!first) first = sides[s];
    if (sides[s]->style != BorderStyle::solid || sides[s]->color != first->color) uniform_solid = false;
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
    set_color(cr, first->color);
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
    add_wedge(cr, static_cast<Side>(s), outer.rect, inner.rect, widths);
    cairo_clip(cr);
    paint_side(cr, static_cast<Side>(s), side, outer, widths);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace htmldraw::paint::internal
