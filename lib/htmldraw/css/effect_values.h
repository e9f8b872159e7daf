// transform, transform-origin, filter and the shadow lists as typed values, arguments checked and lengths
// kept as written (font- and viewport-relative units resolve where the element is styled).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/position.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {

struct TransformFunction {
  // rotate turns about z; rotateX() and rotateY() are rotate3d() about their axes.
  enum class Kind : std::uint8_t { translate, scale, rotate, skew, matrix, rotate3d, matrix3d, perspective };
  Kind kind = Kind::translate;
  Numeric x = zero_length(), y = zero_length();  // translate, percentages of the border box
  Numeric z = zero_length();                     // translate; perspective's distance
  // scale: sx, sy, sz; rotate: deg; skew: ax, ay (deg); matrix: a..f; rotate3d: x, y, z, deg;
  // matrix3d: the 16 numbers as written (column by column); perspective: 1 for none
  std::array<float, 16> values{1, 1, 1};
  bool operator==(const TransformFunction&) const = default;

  static Numeric zero_length() {
    Numeric n;
    n.unit = Unit::px;
    n.category = Category::length;
    return n;
  }
};

// Empty for none.
struct TransformList {
  std::vector<TransformFunction> functions;
  bool operator==(const TransformList&) const = default;
};

// One shadow of box-shadow, text-shadow or drop-shadow(): offsets, blur and spread (box-shadow only), a
// colour (currentColor when none is given), and inset (box-shadow only).
struct Shadow {
  Numeric offset_x, offset_y;
  Numeric blur = TransformFunction::zero_length(), spread = TransformFunction::zero_length();
  ColorValue color{0, 0, 0, 1, true};
  bool inset = false;
  bool operator==(const Shadow&) const = default;
};

// Empty for none; the first shadow is on top.
struct ShadowList {
  std::vector<Shadow> shadows;
  bool operator==(const ShadowList&) const = default;
};

// The point transforms turn about.
struct TransformOrigin {
  Position position{percent_numeric(50), percent_numeric(50)};
  Numeric z = TransformFunction::zero_length();
  bool operator==(const TransformOrigin&) const = default;
};

// The filter functions by their enumerators; the painter's filter operations are matched to them by name.
// clang-format off
#define HTMLDRAW_FILTER_FUNCTIONS(X) \
  X(blur)                            \
  X(brightness)                      \
  X(contrast)                        \
  X(grayscale)                       \
  X(saturate)                        \
  X(invert)                          \
  X(sepia)                           \
  X(hue_rotate)                      \
  X(opacity)                         \
  X(drop_shadow)
// clang-format on

struct FilterFunction {
#define HTMLDRAW_FILTER_ENUMERATOR(name) name,
  enum class Kind : std::uint8_t { HTMLDRAW_FILTER_FUNCTIONS(HTMLDRAW_FILTER_ENUMERATOR) };
#undef HTMLDRAW_FILTER_ENUMERATOR
  Kind kind = Kind::blur;
  Numeric radius = TransformFunction::zero_length();  // blur
  float amount = 0;                                   // hue-rotate: degrees; the others: a factor (100% = 1)
  Shadow shadow;                                      // drop-shadow
  bool operator==(const FilterFunction&) const = default;
};

// Empty for none.
struct FilterList {
  std::vector<FilterFunction> functions;
  bool operator==(const FilterList&) const = default;
};

// Nothing for an invalid value, so the declaration is dropped.
std::optional<TransformList> parse_transform_list(std::span<const ComponentValue> value);
// The translate, rotate and scale properties, each as a list of at most one function.
std::optional<TransformList> parse_translate(std::span<const ComponentValue> value);
std::optional<TransformList> parse_rotate(std::span<const ComponentValue> value);
std::optional<TransformList> parse_scale(std::span<const ComponentValue> value);
std::optional<FilterList> parse_filter_list(std::span<const ComponentValue> value);
// box-shadow when `box`, else text-shadow.
std::optional<ShadowList> parse_shadow_list(std::span<const ComponentValue> value, bool box);
std::optional<TransformOrigin> parse_transform_origin(std::span<const ComponentValue> value);

}  // namespace htmldraw::css
