// The typed values' lengths resolved in an element's context: to px + % for paint, or to px alone.
#pragma once

#include "htmldraw/css/values.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::style::internal {

// min()/max() mixing px and % are taken at a 0 basis: paint values rarely hold them.
Length length_value(const css::Numeric& n, const ValueContext& context);
float px_value(const css::Numeric& n, const ValueContext& context);

}  // namespace htmldraw::style::internal
