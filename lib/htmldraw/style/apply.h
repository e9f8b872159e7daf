// Turning parsed longhand values into computed values on a ComputedStyle.
#pragma once

#include "htmldraw/css/properties.h"
#include "htmldraw/css/viewport.h"
#include "htmldraw/style/computed.h"
#include "htmldraw/style/font_units.h"

namespace htmldraw::style {

struct ApplyContext {
  const ComputedStyle* parent = nullptr;  // the initial style for the root
  float root_font_size = 16;              // the root element's font-size (rem)
  const css::Viewport* viewport = nullptr;
  FontUnitSource* font_units = nullptr;  // for ch, ex, cap and ic; none: the fallbacks
};

// Sets one longhand from its value (CSS-wide keywords included). font-size must be applied before
// anything holding em, and color before anything holding currentColor.
void apply_value(css::PropertyId id, const css::Value& value, ComputedStyle& style,
                 const ApplyContext& context);

// Sets one longhand as if its value were "unset" (used for values invalid at computed-value time).
void apply_unset(css::PropertyId id, ComputedStyle& style, const ApplyContext& context);

// A browser's monospace sizes: a font-size that follows the family (see ComputedStyle) is resized when
// the family becomes or stops being `monospace` alone, a keyword's to the monospace table. Call once
// font-size and font-family are applied.
void follow_generic_family(ComputedStyle& style, const ApplyContext& context);

// Copies the inherited properties of `parent` onto `style`.
void inherit_from(const ComputedStyle& parent, ComputedStyle& style);
// Whether the two have the same values of every inherited property (what inherit_from copies).
bool same_inherited_values(const ComputedStyle& a, const ComputedStyle& b);

}  // namespace htmldraw::style
