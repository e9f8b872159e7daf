// <position> as a typed value (background-position, object-position, a gradient's centre, the first
// two parts of transform-origin): each axis one length-percentage, an edge offset folded into it.
#pragma once

#include <optional>
#include <span>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {

// "right 10px" is held as calc(100% - 10px), "center" as 50%, so each axis resolves like any length.
struct Position {
  Numeric x, y;
  bool operator==(const Position&) const = default;
};

// A percentage as a numeric value.
Numeric percent_numeric(double percent);

// 1 to 4 values of keywords and length-percentages; nothing when invalid.
std::optional<Position> parse_position(std::span<const ComponentValue* const> words);

}  // namespace htmldraw::css
