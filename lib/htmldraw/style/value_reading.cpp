// Length resolution for the paint values, over the css module's numeric resolution.
#include "htmldraw/style/value_reading.h"

#include "htmldraw/style/calc_expression.h"

#include <cmath>

namespace htmldraw::style::internal {

// A linear result fits in two floats, px and percent, and needs no allocation; otherwise both stay
// 0 and the expression tree carries the whole value.
Length length_from(css::ResolvedLength r) {
  if (r.linear)
    return Length{Length::Kind::fixed, static_cast<float>(r.px), static_cast<float>(r.percent), nullptr};
  auto calc = std::make_shared<CalcExpression>();
  calc->tree = std::move(r.tree);
  return Length{Length::Kind::fixed, 0, 0, std::move(calc)};
}

Length length_value(const css::Numeric& n, const ValueContext& context) {
  return length_from(css::resolve_length(n, context.lengths));
}

// Any percentage counts as zero: 10px + 50% gives 10, and min(10px, 50%) gives 0.
float px_value(const css::Numeric& n, const ValueContext& context) {
  css::ResolvedLength r = css::resolve_length(n, context.lengths);
  return static_cast<float>(r.linear ? r.px : css::evaluate(r.tree, 0));
}

}  // namespace htmldraw::style::internal
