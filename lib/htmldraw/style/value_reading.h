// Small readers shared by the paint-value parsers: text to component values, comma lists, and one
// length, number, angle or colour at a time.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::style::internal {

css::ComponentValues parse_values(std::string_view text);
// The parts between top-level commas.
std::vector<std::span<const css::ComponentValue>> split_commas(std::span<const css::ComponentValue> values);
using css::words;

std::optional<Length> read_length(const css::ComponentValue& value, const ValueContext& context,
                                  bool percent = true, bool non_negative = false);
std::optional<float> read_px(const css::ComponentValue& value, const ValueContext& context,
                             bool non_negative = false);
// A number, or a percentage as a number (50% = 0.5).
std::optional<float> read_number_or_percent(const css::ComponentValue& value);
// An angle in degrees; a bare 0 too when `zero` allows it.
std::optional<float> read_angle(const css::ComponentValue& value, bool zero = true);
std::optional<Color> read_color(const css::ComponentValue& value, const ValueContext& context);
bool is_ident(const css::ComponentValue* value, std::string_view name);

// A <position> (1 to 4 values, keywords and lengths) as x and y; nothing when invalid.
struct PositionValue {
  Length x, y;
};
std::optional<PositionValue> read_position(std::span<const css::ComponentValue* const> values,
                                           const ValueContext& context);

}  // namespace htmldraw::style::internal
