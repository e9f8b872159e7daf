// The clips the painter can vouch for: rectangles and rounded rects in device px, which pixels of a box
// lie wholly inside or wholly outside them, and where they let every pixel wholly through.
#include "htmldraw/paint/known_clip.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace htmldraw::paint::internal {
namespace {

// An edge that falls between pixels cuts none: a box can stop there.
std::optional<long> pixel_edge(double edge) {
  if (!on_whole_px(edge) || std::abs(edge) > max_length) return std::nullopt;
  return static_cast<long>(edge);
}

long area_of(const PixelBox& b) { return b.empty() ? 0 : (b.right - b.left) * (b.bottom - b.top); }

// The whole device pixels inside the clip's rounded rect: its bands across and down, clear of the
// corners.
ClearArea pixels_inside(const KnownClip& clip) {
  auto box = [](double l, double t, double r, double b) {
    return PixelBox{std::lround(std::ceil(l)), std::lround(std::ceil(t)), std::lround(std::floor(r)),
                    std::lround(std::floor(b))};
  };
  const double x0 = clip.left, y0 = clip.top, x1 = clip.right, y1 = clip.bottom;
  const CornerRadii& r = clip.radii;
  if (!has_radii(r)) return {true, {box(x0, y0, x1, y1), {}}};
  return {true,
          {box(x0, y0 + std::max(r.top_left.y, r.top_right.y), x1,
               y1 - std::max(r.bottom_left.y, r.bottom_right.y)),
           box(x0 + std::max(r.top_left.x, r.bottom_left.x), y0,
               x1 - std::max(r.top_right.x, r.bottom_right.x), y1)}};
}

}  // namespace

bool ClearArea::holds(const PixelBox& box) const {
  if (!known) return false;
  return std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) {
    return !b.empty() && box.left >= b.left && box.top >= b.top && box.right <= b.right &&
           box.bottom <= b.bottom;
  });
}

ClearArea cut(const ClearArea& area, const ClearArea& by) {
  if (!area.known || !by.known) return {};
  ClearArea out{true, {}};
  for (const PixelBox& a : area.boxes) {
    for (const PixelBox& b : by.boxes) {
      const PixelBox both = intersection(a, b);
      // Kept largest first.
      if (area_of(both) > area_of(out.boxes[0])) {
        out.boxes[1] = out.boxes[0];
        out.boxes[0] = both;
      } else if (area_of(both) > area_of(out.boxes[1])) {
        out.boxes[1] = both;
      }
    }
  }
  return out;
}

KnownClip starting_clip(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  std::unique_ptr<cairo_rectangle_list_t, decltype(&cairo_rectangle_list_destroy)> list(
      cairo_copy_clip_rectangle_list(cr), cairo_rectangle_list_destroy);
  // cairo lists the surface's extent when nothing clips, and a clip of whole pixels as its rectangles
  // (in user space).
  if (list->status != CAIRO_STATUS_SUCCESS || list->num_rectangles != 1) return {};
  const cairo_rectangle_t& r = list->rectangles[0];
  KnownClip clip{
      0, KnownClip::Kind::shape, r.x + m.x0, r.y + m.y0, r.x + r.width + m.x0, r.y + r.height + m.y0, {}};
  if (moves_by_whole_pixels(m)) clip.clear = pixels_inside(clip);
  // Runs are drawn past it only when the list starts in device space.
  if (!only_moves(m) || m.x0 != 0 || m.y0 != 0) clip.kind = KnownClip::Kind::unknown;
  return clip;
}

KnownClip rounded_clip(cairo_t* cr, const RoundedRect& shape, std::size_t depth, const KnownClip& below) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (!only_moves(m)) return {.depth = depth, .kind = KnownClip::Kind::unknown};
  // As cairo maps the path's points: x + x0, in double precision.
  const Rect& r = shape.rect;
  KnownClip clip{depth,
                 KnownClip::Kind::shape,
                 double{r.x} + m.x0,
                 double{r.y} + m.y0,
                 double{r.x} + double{r.width} + m.x0,
                 double{r.y} + double{r.height} + m.y0,
                 has_radii(shape.radii) ? shape.radii : CornerRadii{}};
  if (moves_by_whole_pixels(m)) clip.clear = cut(below.clear, pixels_inside(clip));
  return clip;
}

KnownClip pixel_clip(const PixelBox& box, std::size_t depth, const KnownClip& below) {
  return {depth,
          KnownClip::Kind::shape,
          static_cast<double>(box.left),
          static_cast<double>(box.top),
          static_cast<double>(box.right),
          static_cast<double>(box.bottom),
          {},
          cut(below.clear, {true, {box, {}}})};
}

std::optional<PixelBox> unclipped_part(std::span<const KnownClip> clips, const PixelBox& box) {
  if (clips.empty() || clips.back().kind == KnownClip::Kind::unknown) return std::nullopt;
  PixelBox part = box;
  const KnownClip& innermost = clips.back();
  if (innermost.kind == KnownClip::Kind::shape) {
    // Beyond an edge between pixels, the innermost clip covers nothing.
    if (auto l = pixel_edge(innermost.left)) part.left = std::max(part.left, *l);
    if (auto t = pixel_edge(innermost.top)) part.top = std::max(part.top, *t);
    if (auto r = pixel_edge(innermost.right)) part.right = std::min(part.right, *r);
    if (auto b = pixel_edge(innermost.bottom)) part.bottom = std::min(part.bottom, *b);
    if (part.empty()) return PixelBox{};
  }
  for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
    if (it->kind == KnownClip::Kind::fresh) return part;
    if (it->kind == KnownClip::Kind::unknown || !holds(*it, part)) return std::nullopt;
  }
  return part;
}
bool holds(const KnownClip& clip, const PixelBox& box) {
  if (clip.kind != KnownClip::Kind::shape) return clip.kind == KnownClip::Kind::fresh;
  const auto l = static_cast<double>(box.left), t = static_cast<double>(box.top);
  const auto r = static_cast<double>(box.right), b = static_cast<double>(box.bottom);
  if (box.empty() || l < clip.left || t < clip.top || r > clip.right || b > clip.bottom) return false;
  // A box lies in the convex shape when its corners do; each can only leave it round the shape's
  // corner on its side, beyond that corner's centre on both axes.
  struct Corner {
    CornerRadius radius;
    double dx, dy;  // the box's corner past the arc's centre, outwards
  };
  const CornerRadii& c = clip.radii;
  const Corner corners[] = {
      {c.top_left, (clip.left + c.top_left.x) - l, (clip.top + c.top_left.y) - t},
      {c.top_right, r - (clip.right - c.top_right.x), (clip.top + c.top_right.y) - t},
      {c.bottom_right, r - (clip.right - c.bottom_right.x), b - (clip.bottom - c.bottom_right.y)},
      {c.bottom_left, (clip.left + c.bottom_left.x) - l, b - (clip.bottom - c.bottom_left.y)},
  };
  constexpr double spare = 0.25;
  for (const Corner& corner : corners) {
    if (corner.radius.x <= 0 || corner.radius.y <= 0 || corner.dx <= 0 || corner.dy <= 0) continue;
    const double rx = corner.radius.x - spare, ry = corner.radius.y - spare;
    if (rx <= 0 || ry <= 0) return false;
    if ((corner.dx / rx) * (corner.dx / rx) + (corner.dy / ry) * (corner.dy / ry) > 1) return false;
  }
  return true;
}

}  // namespace htmldraw::paint::internal
