// What the renderer draws of the CSS it reads, for tools that report what it drops: the pseudo-elements
// that generate boxes, the units it resolves, and the table of values it keeps but doesn't draw as a
// browser does, from which styling records each such declaration per element. Properties it doesn't
// know it drops whole (see properties.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/css/properties.h"
#include "htmldraw/dom/document.h"

namespace htmldraw::css {

// before, after and marker: their rules style boxes; rules for any other pseudo-element style nothing.
std::span<const std::string_view> drawn_pseudo_elements();
bool draws_pseudo_element(std::string_view lower_name);

// The units of lengths, angles and times the value parser reads; a value in any other unit is invalid.
std::span<const std::string_view> unit_names();

// Every shorthand the parser expands.
std::vector<std::string_view> shorthand_names();

// Whether a declaration the renderer drops changes nothing in a still frame, so dropping it loses nothing:
// pointer, selection and font-smoothing hints, animation and transition, float: none. `lower_name` is
// the property in lower case, `value` as written.
bool changes_nothing_still(std::string_view lower_name, std::string_view value);

// A declaration that won the cascade on an element and isn't drawn there: kept without effect, or a
// value holding var() that no longer reads once substituted.
struct UndrawnDeclaration {
  dom::NodeId element = dom::kNoNode;
  std::string property;  // as written: the shorthand, for a longhand one set
  std::string value;     // as written, var() substituted
  std::string message;   // "{property}: {value} …", a finding's text
  bool operator==(const UndrawnDeclaration&) const = default;
};

// Every undrawn declaration of a page, in the order its elements were styled.
using UndrawnRecord = std::vector<UndrawnDeclaration>;

// What the table's rows know of the element beyond the value, from its computed style.
struct UndrawnSubject {
  bool transparent_text = false;     // its color is fully transparent
  bool parent_not_multicol = false;  // its parent box doesn't lay its children out in columns
  bool svg_box_unmeasured = false;   // an element inside an svg that isn't a basic shape or a group
};

// Whether some row of the table is about the property, so styling asks only for those.
bool may_be_undrawn(PropertyId id);

// The message for `property: value` when the table says the renderer keeps the value of `id` but
// doesn't draw it on such an element; nothing when it draws it.
std::optional<std::string> undrawn_message(PropertyId id, const Value& value, const UndrawnSubject& subject,
                                           std::string_view property, std::string_view value_text);

// The message for a value holding var() that the property can't take once substituted.
std::string unreadable_message(std::string_view property, std::string_view substituted);

}  // namespace htmldraw::css
