// linear-, radial- and conic-gradient() and their repeating forms as typed values, lengths kept as
// written (font- and viewport-relative units resolve where the element is styled).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "htmldraw/css/color_space.h"
#include "htmldraw/css/keywords.h"
#include "htmldraw/css/parser.h"
#include "htmldraw/css/position.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {

// One stop or hint. A conic gradient's positions are angles (in deg) or percentages of a turn.
struct ColorStop {
  bool is_hint = false;
  ColorValue color;
  std::optional<Numeric> position;
  bool operator==(const ColorStop&) const = default;
};

// What a gradient is apart from its lengths and colours: its kind, direction and ending shape. Shared with
// the resolved form paint reads.
struct GradientGeometry {
  enum class Kind : std::uint8_t { linear, radial, conic };
  using Extent = keyword::GradientExtent;
  Kind kind = Kind::linear;
  bool repeating = false;
  // linear: an angle in degrees clockwise from "to top", or a side or corner: -1, 0, 1 per axis.
  float angle = 180;
  int to_x = 0, to_y = 0;
  bool to_side = false;
  // radial: the shape, and its size by extent unless radii are given.
  bool circle = false;
  Extent extent = Extent::farthest_corner;
  // conic: the start angle in degrees.
  float from_angle = 0;
  // "in <colorspace> [<hue method> hue]": where colours between stops are mixed; when none is named,
  // Oklab if any stop is in a modern form, else nothing (sRGB).
  std::optional<ColorSpace> space;
  HueMethod hue = HueMethod::shorter;
  bool operator==(const GradientGeometry&) const = default;
};

struct Gradient : GradientGeometry {
  std::optional<Numeric> size_x, size_y;  // radial: explicit radii (circle: size_x only)
  // radial and conic: the centre.
  Position position{percent_numeric(50), percent_numeric(50)};
  std::vector<ColorStop> stops;
  bool operator==(const Gradient&) const = default;
};

// Nothing when `function` is no gradient or its arguments don't read.
std::optional<Gradient> parse_gradient(const ComponentValue& function);

}  // namespace htmldraw::css
