// Drawing records for gradients, shadows, transforms and filters, in canvas px of the coordinate
// system in force where they stand. display_list.h includes this after its own records: include that.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace htmldraw::paint {

// One colour stop on the gradient line: position 0 is the line's start, 1 its end (conic: a full turn).
// `hint` is where, between this stop and the next, the colour is half way (NaN for the middle).
struct GradientStop {
  float position = 0;
  Color color;
  float hint = std::numeric_limits<float>::quiet_NaN();
};

enum class GradientKind : std::uint8_t { linear, radial, conic };

// A gradient in the px of its tile (origin at the tile's top-left).
struct Gradient {
  GradientKind kind = GradientKind::linear;
  bool repeating = false;
  std::vector<GradientStop> stops;       // positions never decrease
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // linear: the gradient line's start and end
  float cx = 0, cy = 0;                  // radial and conic: the centre
  float rx = 0, ry = 0;                  // radial: the ending shape's radii
  float start_angle = 0;                 // conic: radians clockwise from straight up
};

// Paints `area` (its corners rounded by `radii`) with the gradient drawn in `tile` and repeated along
// the axes asked, a tile every tile size + gap.
struct FillGradient {
  Rect area;
  CornerRadii radii;
  Rect tile;
  bool repeat_x = false, repeat_y = false;
  float gap_x = 0, gap_y = 0;
  Gradient gradient;
};

// A 2D affine map: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Draws everything up to the matching PopTransform through `matrix` (after the one in force). A transform
// `flattened` from 3D draws into a layer of its own, then maps it onto the plane in force through
// x' = (a·x + c·y + e) / w, y' = (b·x + d·y + f) / w with w = g·x + h·y + i; where w ≤ 0 the layer is
// behind the viewer and isn't drawn.
struct PushTransform {
  Matrix matrix;
  bool flattened = false;
  float g = 0, h = 0, i = 1;
};
struct PopTransform {};

struct FilterOp {
  enum class Kind : std::uint8_t {
    blur,
    brightness,
    contrast,
    grayscale,
    saturate,
    invert,
    sepia,
    hue_rotate,
    opacity,
    drop_shadow
  };
  Kind kind = Kind::blur;
  float amount = 0;  // blur: the radius (standard deviation) in px; hue-rotate: degrees; else a factor
  float offset_x = 0, offset_y = 0;  // drop-shadow
  Color color;                       // drop-shadow
};

// Draws everything up to the matching PopFilter as one group, then puts the group through `ops` in
// order and blends the result.
struct PushFilter {
  std::vector<FilterOp> ops;
};
struct PopFilter {};

// The backdrop: what is painted beneath so far within the device pixels of `shape`'s bounds, put
// through `ops` (a blur mirrors those pixels at their edge, as browsers do) and drawn clipped to
// `shape`. It is read from the surface `skip` groups out: the element's own opacity or filter groups,
// opened just before it, are still empty.
struct DrawBackdrop {
  RoundedRect shape;
  std::vector<FilterOp> ops;
  std::uint8_t skip = 0;
};

// How a mask layer is put on the layers beneath it (Compositing 1 §9.1's Porter-Duff operators).
enum class CompositeOperator : std::uint8_t {
  clear,
  copy,
  source_over,
  source_in,
  source_out,
  source_atop,
  destination_over,
  destination_in,
  destination_out,
  destination_atop,
  xor_,
  plus_lighter
};

struct MaskLayer {
  std::shared_ptr<const DisplayList> content;  // the layer's image where it lies, in the push's user space
  bool luminance = false;                      // its luminance counts, else its alpha
  CompositeOperator composite = CompositeOperator::source_over;
};

// Draws everything up to the matching PopMask as one group, then shows the group through the mask its
// `layers` (the top one first) make: the bottom one alone, each above it put on those beneath with
// its operator.
struct PushMask {
  std::vector<MaskLayer> layers;
};
struct PopMask {};

// A box's shadow: outside the border box (painted beneath the box), or `inset`, inside the padding
// box. `blur` is the CSS blur radius, twice the Gaussian's standard deviation.
struct DrawBoxShadow {
  RoundedRect border_box;
  RoundedRect padding_box;
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Color color;
  bool inset = false;
};

// Glyphs (already moved by the shadow's offset, in the shadow's colour) drawn blurred by a CSS blur
// radius.
struct DrawBlurredGlyphs {
  GlyphRun run;
  float blur = 0;
};

}  // namespace htmldraw::paint
