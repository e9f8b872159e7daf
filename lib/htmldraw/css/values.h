// Typed CSS values before computation: numbers, lengths and percentages (including calc() trees)
// and colours, as the property parsers read them from component values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/css/parser.h"

namespace htmldraw::css {

enum class Unit : std::uint8_t {
  number,
  percent,
  px,
  em,
  rem,
  ex,
  ch,
  cap,
  ic,
  vw,
  vh,
  vmin,
  vmax,
  cm,
  mm,
  q,
  in,
  pt,
  pc,  // lengths
  deg,
  rad,
  grad,
  turn,  // angles
  s,
  ms,  // times
};

bool is_length_unit(Unit u);
std::optional<Unit> unit_from_name(std::string_view name);

// What a numeric expression stands for, by its units.
enum class Category : std::uint8_t { number, length, percent, length_percent, angle, time, invalid };

// A number, dimension or percentage, or a calc()/min()/max()/clamp() tree of them.
struct Numeric {
  enum class Op : std::uint8_t { leaf, sum, product, quotient, min, max, clamp };
  Op op = Op::leaf;
  double value = 0;  // leaf
  Unit unit = Unit::number;
  std::vector<Numeric>
      args;  // sum: terms; product: two factors; quotient: dividend, divisor; clamp: min, val, max
  Category category = Category::number;

  bool is_leaf() const { return op == Op::leaf; }
  bool operator==(const Numeric&) const = default;
};

// What a property accepts.
enum class Accept : std::uint8_t {
  number,
  integer,
  length,
  length_percent,
  number_or_percent,  // opacity
  angle,
  time,
};

// Reads one numeric value (a number/dimension/percentage token or a math function) accepting only
// `accept`. A bare 0 is a length where lengths are accepted. Negative values fail when `non_negative`.
std::optional<Numeric> parse_numeric(const ComponentValue& value, Accept accept, bool non_negative = false);

// An <integer>: an integer token, or a math function giving a number, rounded half up as CSS rounds
// calc() where an integer is taken.
std::optional<double> parse_integer(const ComponentValue& value);

// An angle in degrees (a bare 0 too); nothing for anything else or a value that isn't finite.
std::optional<float> parse_angle_degrees(const ComponentValue& value);

// The font-relative units of an element's first available font, as fractions of its font size:
// ch the advance of "0", ex the x-height, cap the cap height, ic the advance of "水". The defaults
// are what a browser uses when it has no font to ask.
struct FontUnitRatios {
  double ch = 0.5, ex = 0.5, cap = 0.7, ic = 1;
  bool operator==(const FontUnitRatios&) const = default;
};

// The context a length resolves in.
struct LengthContext {
  double font_size = 16;       // em
  double root_font_size = 16;  // rem
  double viewport_width = 1280, viewport_height = 720;
  // Asked only when a length holds ch, ex, cap or ic; unset, the defaults above hold.
  std::function<FontUnitRatios()> font_units{};
};

// A resolved value: px + percent% (linear), or, for min()/max()/clamp() mixing the two, not linear:
// the caller then keeps `tree`, whose leaves are all px or percent.
struct ResolvedLength {
  double px = 0;
  double percent = 0;
  bool linear = true;
  Numeric tree;
};

// The same expression with every length leaf made px (percentages kept).
Numeric absolutize(const Numeric& value, const LengthContext& context);
ResolvedLength resolve_length(const Numeric& value, const LengthContext& context);
// Evaluates a tree whose leaves are numbers, px or percent, with a percentage basis.
double evaluate(const Numeric& tree, double percent_basis);
// A number (or angle in degrees, time in seconds) from an expression without lengths.
double evaluate_number(const Numeric& value);

struct ColorValue {
  float r = 0, g = 0, b = 0;  // 0..255
  float a = 1;                // 0..1
  bool current_color = false;
  // A colour function that reads currentColor or the colour scheme (color-mix(in srgb, currentColor
  // 30%, white), light-dark()), resolved per element by resolve_color(); r, g, b, a are its black
  // stand-in.
  std::shared_ptr<const ComponentValue> deferred{};
  bool operator==(const ColorValue&) const = default;
};

std::optional<ColorValue> parse_color(const ComponentValue& value);
// Whether `value` is written in a legacy sRGB form (hex, a name, rgb(), hsl(), hwb() and their alpha
// forms, not relative), which gradients mix in sRGB; every other colour mixes in Oklab.
bool is_legacy_color(const ComponentValue& value);

// What a colour resolves against on an element: its currentColor and its used colour scheme.
struct ColorContext {
  ColorValue current;
  bool dark = false;
};
ColorValue resolve_color(const ColorValue& value, const ColorContext& context);

}  // namespace htmldraw::css
