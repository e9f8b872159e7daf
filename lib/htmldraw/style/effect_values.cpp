// box-shadow, text-shadow, transform, transform-origin and filter resolved for one element.
#include "htmldraw/style/effect_values.h"

#include <algorithm>

#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

using internal::length_value;
using internal::px_value;

ShadowValue shadow_value(const css::Shadow& s, const ValueContext& context) {
  return {px_value(s.offset_x, context),
          px_value(s.offset_y, context),
          px_value(s.blur, context),
          px_value(s.spread, context),
          to_color(s.color, context.current_color, context.dark_scheme),
          s.inset};
}

}  // namespace

std::vector<ShadowValue> shadow_values(const css::ShadowList& list, const ValueContext& context) {
  std::vector<ShadowValue> out;
  out.reserve(list.shadows.size());
  for (const css::Shadow& s : list.shadows) out.push_back(shadow_value(s, context));
  return out;
}

std::vector<TransformFunction> transform_functions(const css::TransformList& list,
                                                   const ValueContext& context) {
  std::vector<TransformFunction> out;
  out.reserve(list.functions.size());
  for (const css::TransformFunction& f : list.functions) {
    TransformFunction t;
    t.kind = f.kind;
    t.x = length_value(f.x, context);
    t.y = length_value(f.y, context);
    if (!f.z.is_leaf() || f.z.value != 0) t.z = px_value(f.z, context);
    std::copy(f.values.begin(), f.values.end(), t.values);
    out.push_back(t);
  }
  return out;
}

TransformOrigin transform_origin_value(const css::TransformOrigin& origin, const ValueContext& context) {
  PositionValue at = position_value(origin.position, context);
  return {at.x, at.y, px_value(origin.z, context)};
}

std::vector<FilterValue> filter_values(const css::FilterList& list, const ValueContext& context) {
  std::vector<FilterValue> out;
  out.reserve(list.functions.size());
  for (const css::FilterFunction& f : list.functions) {
    FilterValue v;
    v.kind = f.kind;
    v.amount = f.kind == FilterValue::Kind::blur ? px_value(f.radius, context) : f.amount;
    if (f.kind == FilterValue::Kind::drop_shadow) v.shadow = shadow_value(f.shadow, context);
    out.push_back(v);
  }
  return out;
}

}  // namespace htmldraw::style
