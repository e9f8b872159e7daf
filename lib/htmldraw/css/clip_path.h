// clip-path's basic shapes (CSS Shapes 1 §3: inset(), circle(), ellipse(), polygon(), path()) as a typed
// value, their lengths left for the box they clip to resolve; a path's curves already made lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/position.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {

// A circle's or an ellipse's radius: a length-percentage, or the distance to the nearest or farthest
// side of the reference box from the centre.
struct ShapeRadius {
  enum class Kind : std::uint8_t { length, closest_side, farthest_side };
  Kind kind = Kind::closest_side;
  Numeric length;
  bool operator==(const ShapeRadius&) const = default;
};

struct ClipPath {
  // rect: the `clip` property's rect(), lengths top, right, bottom, left from the border box's top-left
  // corner, an `auto` one (its bit in `autos`, top first) meaning that side of the border box.
  // box: the reference box alone, its own shape (rounded as its corners are).
  enum class Kind : std::uint8_t { none, inset, circle, ellipse, polygon, path, rect, box };
  // The box the shape is drawn in (CSS Masking 1 §6.1 <geometry-box>); an SVG box keyword on an HTML
  // element is the content box (fill-box) or the border box (stroke-box, view-box).
  enum class Box : std::uint8_t { border, padding, content, margin };
  Box box = Box::border;
  Kind kind = Kind::none;
  // inset: the top, right, bottom and left offsets, then (with `round`) each corner's radius,
  // top-left first; polygon: x, y of each point.
  std::vector<Numeric> lengths;
  ShapeRadius radius_x, radius_y;  // circle: radius_x only
  Position at{percent_numeric(50), percent_numeric(50)};
  bool even_odd = false;  // polygon's and path's fill rule
  // path: x, y of each point in px from the box's corner, and where each subpath after the first starts.
  std::vector<float> points;
  std::vector<std::uint32_t> starts;
  std::uint8_t autos = 0;
  bool operator==(const ClipPath&) const = default;
};

// none, one basic shape, a geometry box, or a shape and a box in either order; nothing when invalid.
std::optional<ClipPath> parse_clip_path(std::span<const ComponentValue> value);

// The `clip` property: auto (none), or rect() of four lengths or autos, comma-separated or (as CSS 2
// also reads them) space-separated.
std::optional<ClipPath> parse_clip_rect(std::span<const ComponentValue> value);

}  // namespace htmldraw::css
