// Length resolution for the paint values, over the css module's numeric resolution.
#include "htmldraw/style/value_reading.h"

#include <cmath>

namespace htmldraw::style::internal {

Length length_value(const css::Numeric& n, const ValueContext& context) {
  css::ResolvedLength r = css::resolve_length(n, context.lengths);
  if (!r.linear) return Length::make_px(static_cast<float>(css::evaluate(r.tree, 0)));
  return Length{Length::Kind::fixed, static_cast<float>(r.px), static_cast<float>(r.percent), nullptr};
}

float px_value(const css::Numeric& n, const ValueContext& context) {
  css::ResolvedLength r = css::resolve_length(n, context.lengths);
  return static_cast<float>(r.linear ? r.px : css::evaluate(r.tree, 0));
}

}  // namespace htmldraw::style::internal
