// The OpenType features an element's text is shaped with, from its font-variant longhands,
// font-feature-settings and letter-spacing.
#pragma once

#include <vector>

#include "htmldraw/css/font_values.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::page {

// In the order the shaper applies them: what the font-variant longhands ask for, then
// font-feature-settings, so an explicit setting has the last word. Empty when all are normal.
std::vector<css::FontFeature> opentype_features(const style::ComputedStyle& style);

}  // namespace htmldraw::page
