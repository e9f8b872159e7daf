// What the renderer draws of the CSS it reads, for tools that report what it drops: the pseudo-elements
// that generate boxes, the units it resolves, and the values it keeps but lays out otherwise than a
// browser does. Properties it doesn't know it drops whole (see properties.h).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "htmldraw/css/properties.h"

namespace htmldraw::css {

// before, after and marker: their rules style boxes; rules for any other pseudo-element style nothing.
std::span<const std::string_view> drawn_pseudo_elements();
bool draws_pseudo_element(std::string_view lower_name);

// The units of lengths, angles and times the value parser reads; a value in any other unit is invalid.
std::span<const std::string_view> unit_names();

// Every shorthand the parser expands.
std::vector<std::string_view> shorthand_names();

// When the value is one the renderer keeps but doesn't draw as CSS says (display's table values lay
// out as blocks), what it draws instead, as a phrase to follow "isn't drawn as …"; nothing otherwise.
std::optional<std::string_view> undrawn_value(PropertyId id, const Value& value);

}  // namespace htmldraw::css
