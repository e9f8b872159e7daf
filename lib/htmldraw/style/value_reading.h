// The typed values' lengths resolved in an element's context: to px + % for paint, or to px alone.
#pragma once

#include "htmldraw/css/values.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::style::internal {

// px + %, or the expression itself where min()/max()/clamp() mix px and %, resolved against its basis
// when used (a gradient stop against the gradient line, a translation against the box).
Length length_from(css::ResolvedLength resolved);
Length length_value(const css::Numeric& n, const ValueContext& context);
float px_value(const css::Numeric& n, const ValueContext& context);

}  // namespace htmldraw::style::internal
