// Shared pieces of the Tailwind parser: the sheet order of utilities, theme scales, colours and the
// tables of static and valued utilities.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/css/tailwind.h"

namespace htmldraw::css::tailwind {

using Declarations = std::vector<TailwindDeclaration>;

// Tailwind's core plugins in the order its sheet emits them (only those covered here).
enum class Plugin : std::uint16_t {
  visibility,
  position,
  inset,
  isolation,
  z_index,
  order,
  grid_column,
  grid_column_start,
  grid_column_end,
  grid_row,
  grid_row_start,
  grid_row_end,
  float_,
  clear,
  margin,
  box_sizing,
  line_clamp,
  display,
  aspect_ratio,
  size,
  height,
  max_height,
  min_height,
  width,
  min_width,
  max_width,
  flex,
  flex_shrink,
  flex_grow,
  flex_basis,
  table_layout,
  caption_side,
  border_collapse,
  border_spacing,
  transform_origin,
  translate,
  rotate,
  skew,
  scale,
  transform,
  grid_auto_columns,
  grid_auto_flow,
  grid_auto_rows,
  grid_template_columns,
  grid_template_rows,
  flex_direction,
  flex_wrap,
  place_content,
  place_items,
  align_content,
  align_items,
  justify_content,
  justify_items,
  gap,
  space,
  place_self,
  align_self,
  justify_self,
  overflow,
  text_overflow,
  whitespace,
  word_break,
  border_radius,
  border_width,
  border_style,
  border_color,
  border_opacity,
  background_color,
  background_opacity,
  background_image,
  gradient_color_stops,
  background_size,
  background_position,
  background_repeat,
  object_fit,
  object_position,
  padding,
  text_align,
  text_indent,
  vertical_align,
  font_family,
  font_size,
  font_weight,
  text_transform,
  font_style,
  font_variant_numeric,
  line_height,
  letter_spacing,
  text_color,
  text_opacity,
  text_decoration,
  text_decoration_color,
  opacity,
  box_shadow,
  box_shadow_color,
  ring_width,
  ring_color,
  ring_offset_width,
  ring_offset_color,
};

// Where a rule lands in the sheet: its plugin, then which of the plugin's calls made it. Rules of the same
// rank are ordered by class name.
using Rank = std::uint16_t;
constexpr Rank rank(Plugin p, int call = 0) { return static_cast<Rank>(static_cast<int>(p) * 8 + call); }

// Groups of custom properties Tailwind gives every element a default for.
namespace defaults {
inline constexpr std::uint8_t none = 0, transform = 1, gradient = 2, numeric = 4, shadow = 8,
                              border_spacing = 16;
}
// The defaults of the groups set in `groups`, in Tailwind's order.
Declarations default_declarations(std::uint8_t groups);

// "a: b; c: d" into declarations.
Declarations split_declarations(std::string_view text);

// --- Theme scales (tailwind_scales.cpp) ---
enum class Scale : std::uint8_t {
  spacing,
  margin,
  inset,
  width,
  height,
  size,
  min_width,
  max_width,
  min_height,
  max_height,
  flex_basis,
  translate,
  z_index,
  order,
  grid_template,
  grid_span,
  grid_line,
  grid_auto,
  flex,
  grow_shrink,
  line_clamp,
  aspect_ratio,
  font_family,
  font_weight,
  letter_spacing,
  line_height,
  opacity,
  border_width,
  border_radius,
  ring_width,
  ring_offset_width,
  rotate,
  skew,
  scale,
  transform_origin,
  position,
  background_image,
  background_size,
  gradient_position,
  box_shadow,
};
// The theme value of `key` ("DEFAULT" for a class that is the bare root), when the scale has it.
std::optional<std::string> theme_value(Scale scale, std::string_view key);
// Font sizes come with a line height.
struct FontSize {
  std::string_view size, line_height;
};
std::optional<FontSize> theme_font_size(std::string_view key);

// --- Colours (tailwind_palette.cpp) ---
struct Color {
  std::string text;  // as the theme or the class writes it: "#0ea5e9", "currentColor", "rgb(1,2,3)"
  // Parsed channels, when the colour has them: the function and its three channels as text.
  std::string function;    // "rgb" or "hsl"; empty when the colour couldn't be parsed
  std::string channels;    // "14 165 233"
  bool has_alpha = false;  // the colour carries its own alpha (then no opacity variable applies)

  // The colour with the given alpha: "rgb(14 165 233 / 0.5)".
  std::string with_alpha(std::string_view alpha) const;
};
// A palette name ("sky-500", "white", "current") or an arbitrary colour ("#0b1220", "rgb(1,2,3)").
std::optional<Color> palette_color(std::string_view name);
std::optional<Color> parse_color_text(std::string_view text);
// The value of an opacity modifier ("50" → "0.5", "[.35]" → ".35").
std::optional<std::string> opacity_modifier(std::string_view modifier);

// --- Static utilities (tailwind_static.cpp) ---
struct StaticUtility {
  std::string_view name;
  Rank rank;
  std::string_view css;  // "display: flex"
  std::uint8_t defaults = defaults::none;
  bool for_children = false;  // the rule styles the children after the first (space-x/y)
};
std::span<const StaticUtility> static_utilities();
// The static utility of that name, when there is one.
const StaticUtility* find_static(std::string_view name);

// --- Valued utilities (tailwind_values.cpp) ---
struct Candidate {
  std::string_view root;
  std::string_view value;  // "" for the bare root; the text inside [] for arbitrary values
  bool arbitrary = false;
  std::string_view hint;      // the "length" of "[length:var(--x)]"
  std::string_view modifier;  // after "/" when the utility takes one ("50", "[.35]")
  bool negative = false;
};
struct Made {
  Declarations declarations;
  Rank rank = 0;
  std::uint8_t defaults = defaults::none;
  bool for_children = false;
};
// The declarations a valued utility makes of the candidate, when one takes it.
std::optional<Made> make_valued(std::string_view root, std::string_view rest, bool negative);
// Whether any valued utility has this root.
bool is_valued_root(std::string_view root);

// --- Arbitrary values (tailwind.cpp) ---
// The text inside [] as CSS: "_" is a space ("\_" an underscore) and math in calc() is spaced.
std::string decode_arbitrary(std::string_view text);
// Tailwind's negation: "2px" → "-2px", "calc(…)" → "calc(… * -1)", "0" stays; nothing for keywords.
std::optional<std::string> negate(std::string_view value);

}  // namespace htmldraw::css::tailwind
