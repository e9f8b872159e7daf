// The properties the engine knows: their names, whether they inherit, their value grammars, and the
// expansion of shorthands into longhands. A property not listed here is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "htmldraw/css/background_values.h"
#include "htmldraw/css/clip_path.h"
#include "htmldraw/css/content_value.h"
#include "htmldraw/css/effect_values.h"
#include "htmldraw/css/font_values.h"
#include "htmldraw/css/grid_values.h"
#include "htmldraw/css/mask_values.h"
#include "htmldraw/css/parser.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {

enum class PropertyId : std::uint8_t {
  display,
  position,
  box_sizing,
  width,
  height,
  min_width,
  min_height,
  max_width,
  max_height,
  margin_top,
  margin_right,
  margin_bottom,
  margin_left,
  padding_top,
  padding_right,
  padding_bottom,
  padding_left,
  border_top_width,
  border_right_width,
  border_bottom_width,
  border_left_width,
  border_top_style,
  border_right_style,
  border_bottom_style,
  border_left_style,
  border_top_color,
  border_right_color,
  border_bottom_color,
  border_left_color,
  border_top_left_radius,
  border_top_right_radius,
  border_bottom_right_radius,
  border_bottom_left_radius,
  top,
  right,
  bottom,
  left,
  z_index,
  overflow_x,
  overflow_y,
  float_,
  clear,
  aspect_ratio,
  object_fit,
  flex_direction,
  flex_wrap,
  flex_grow,
  flex_shrink,
  flex_basis,
  justify_content,
  align_items,
  align_self,
  align_content,
  justify_items,
  justify_self,
  row_gap,
  column_gap,
  order,
  font_family,
  font_size,
  font_weight,
  font_style,
  font_variant_numeric,
  font_variant_ligatures,
  font_variant_caps,
  font_variant_alternates,
  font_feature_settings,
  line_height,
  letter_spacing,
  word_spacing,
  text_align,
  text_transform,
  white_space,
  word_break,
  overflow_wrap,
  tab_size,
  hyphens,
  text_indent,
  color,
  visibility,
  text_overflow,
  box_decoration_break,
  text_decoration_line,
  text_decoration_color,
  text_decoration_style,
  vertical_align,
  line_clamp,
  webkit_box_orient,
  webkit_line_clamp,  // applies only with display: -webkit-box and a vertical -webkit-box-orient
  background_color,
  opacity,
  background_image,
  background_size,
  background_position,
  background_repeat,
  background_clip,
  background_origin,
  box_shadow,
  text_shadow,
  transform,
  translate,
  rotate,
  scale,
  transform_origin,
  transform_box,
  perspective,
  perspective_origin,
  backface_visibility,
  transform_style,
  filter,
  backdrop_filter,
  grid_template_columns,
  grid_template_rows,
  grid_template_areas,
  grid_auto_flow,
  grid_auto_columns,
  grid_auto_rows,
  grid_column_start,
  grid_column_end,
  grid_row_start,
  grid_row_end,
  object_position,
  content,
  direction,
  quotes,
  counter_reset,
  counter_increment,
  counter_set,
  list_style_type,
  list_style_position,
  border_collapse,
  border_spacing,  // two lengths: horizontal, vertical
  table_layout,
  empty_cells,
  caption_side,
  text_decoration_thickness,
  text_underline_offset,
  text_underline_position,
  text_decoration_skip_ink,
  webkit_text_fill_color,
  webkit_text_stroke_width,
  webkit_text_stroke_color,
  text_align_last,
  outline_width,
  outline_style,
  outline_color,
  outline_offset,
  mix_blend_mode,
  isolation,
  background_blend_mode,
  clip_path,
  clip,
  mask_image,
  mask_mode,
  mask_repeat,
  mask_position,
  mask_size,
  mask_origin,
  mask_clip,
  mask_composite,
  color_scheme,
  fill,  // the SVG paint properties, handed to the SVG renderer as written
  fill_opacity,
  stroke,
  stroke_width,
  stroke_dasharray,
  stroke_linecap,
  stroke_linejoin,
  stroke_opacity,
  stroke_dashoffset,
  stroke_miterlimit,
  fill_rule,
  stop_color,
  stop_opacity,
  column_count,
  column_width,
  column_rule_width,
  column_rule_style,
  column_rule_color,
  column_fill,
  column_span,
  break_inside,
  break_before,
  break_after,
  count_,
};

inline constexpr std::size_t kPropertyCount = static_cast<std::size_t>(PropertyId::count_);

std::string_view property_name(PropertyId id);
std::optional<PropertyId> longhand_id(std::string_view lower_name);
bool is_inherited(PropertyId id);
// Every inherited longhand, in property order.
std::span<const PropertyId> inherited_properties();
bool is_shorthand(std::string_view lower_name);
// Known: a longhand or a shorthand this engine takes.
bool is_known_property(std::string_view lower_name);

// The value of a property whose grammar is a structure rather than keywords, numbers and colours.
using TypedValue =
    std::variant<GridTrackList, GridAutoTracks, GridLine, GridTemplateAreas, GridAutoFlow, TransformList,
                 FilterList, BackgroundImages, PositionList, BackgroundSizeList, BackgroundRepeatList,
                 BackgroundBoxList, ShadowList, TransformOrigin, Position, Content, FontFeatureSettings,
                 FontVariantLigatures, Quotes, CounterChanges, ListStyleType, BlendModeList, ClipPath,
                 MaskModeList, CompositeList, MaskBoxList>;

// A parsed longhand value. Which fields are set depends on the property's grammar.
struct Value {
  enum class Wide : std::uint8_t { none, inherit, initial, unset };
  Wide wide = Wide::none;
  int keyword = -1;              // index into the property's keyword list (see keywords())
  std::vector<Numeric> numbers;  // lengths/numbers; a radius or ratio has two
  std::optional<ColorValue> color;
  std::vector<std::string> strings;         // font families
  std::uint32_t flags = 0;                  // keyword sets: font-variant-numeric, text-decoration-line
  std::shared_ptr<const TypedValue> typed;  // shared by every element the declaration applies to
};

// The keyword list of a property: Value::keyword indexes it.
std::span<const std::string_view> keywords(PropertyId id);

// Bits of Value::flags.
namespace numeric_flag {
inline constexpr std::uint32_t lining = 1, oldstyle = 2, proportional = 4, tabular = 8, diagonal = 16,
                               stacked = 32, ordinal = 64, slashed_zero = 128;
}
namespace scheme_flag {
inline constexpr std::uint32_t light = 1, dark = 2, only = 4;
}
namespace decoration_flag {
inline constexpr std::uint32_t underline = 1, overline = 2, line_through = 4, blink = 8;
}

std::optional<Value> parse_longhand(PropertyId id, std::span<const ComponentValue> value);

// Parses a declaration's value for `lower_name` (longhand or shorthand) into longhands. An empty
// result means the value is invalid (or the property unknown).
std::vector<std::pair<PropertyId, Value>> parse_property(std::string_view lower_name,
                                                         std::span<const ComponentValue> value);
// The longhands a shorthand sets (a longhand: itself).
std::vector<PropertyId> longhands_of(std::string_view lower_name);

// Whether a value holds var() anywhere (then it is parsed only after substitution).
bool contains_var(std::span<const ComponentValue> value);

}  // namespace htmldraw::css
