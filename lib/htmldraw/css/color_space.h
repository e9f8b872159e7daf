// The colour spaces of CSS Color 4/5: a colour held in its own space, conversion between spaces through
// XYZ, and the interpolation color-mix() does (premultiplied, with hue methods and missing components).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace htmldraw::css {

struct ComponentValue;

enum class ColorSpace : std::uint8_t {
  srgb,
  srgb_linear,
  display_p3,
  a98_rgb,
  prophoto_rgb,
  rec2020,
  xyz_d50,
  xyz_d65,
  lab,
  lch,
  oklab,
  oklch,
  hsl,
  hwb,
};

// A colour in `space`: rgb spaces 0..1, hsl/hwb as h 0..360 and percentages 0..100, lab/lch and
// oklab/oklch as their functions write them. `missing` marks "none" components (bit 3 the alpha).
struct SpaceColor {
  ColorSpace space = ColorSpace::srgb;
  std::array<double, 3> c{};
  double alpha = 1;
  std::uint8_t missing = 0;
};

// The spaces color() and color-mix() name: "srgb", "display-p3", "xyz" (D65), "lab", "hsl" …
std::optional<ColorSpace> color_space_from_name(std::string_view lower_name, bool polar_allowed);
// The index of the hue among the space's components, or -1.
int hue_index(ColorSpace space);

// `color` in `to`, its missing components kept where `to` has an analogous one; a hue that is
// powerless in `to` (grey) becomes missing.
SpaceColor convert(const SpaceColor& color, ColorSpace to);

enum class HueMethod : std::uint8_t { shorter, longer, increasing, decreasing };

// The hue method a "<name> hue" of an interpolation method names (lower case).
std::optional<HueMethod> hue_method_from_name(std::string_view lower_name);

// "in <colorspace> [<hue method> hue]?", the interpolation method color-mix() and gradients name, read
// from the words' start; `words` is how many it took. Nothing when they don't open with one that reads.
struct Interpolation {
  ColorSpace space = ColorSpace::srgb;
  HueMethod hue = HueMethod::shorter;
  std::size_t words = 0;
};
std::optional<Interpolation> read_interpolation(std::span<const ComponentValue* const> w);

// color-mix() of `a` and `b` (already in `space`) with `b`'s share `t` in 0..1.
SpaceColor interpolate(SpaceColor a, SpaceColor b, double t, HueMethod hue);

}  // namespace htmldraw::css
