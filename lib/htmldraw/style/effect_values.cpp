// box-shadow, text-shadow, transform, transform-origin and filter to typed values.
#include "htmldraw/style/effect_values.h"

#include <algorithm>
#include <cmath>

#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

using css::ComponentValue;
using internal::is_ident;
using internal::words;

std::optional<ShadowValue> read_shadow(std::span<const ComponentValue* const> w, bool text_shadow,
                                       const ValueContext& context) {
  ShadowValue shadow;
  shadow.color = context.current_color;
  bool color_seen = false, lengths_seen = false;
  std::size_t i = 0;
  while (i < w.size()) {
    if (!text_shadow && is_ident(w[i], "inset") && !shadow.inset) {
      shadow.inset = true;
      ++i;
      continue;
    }
    if (!color_seen) {
      if (auto c = internal::read_color(*w[i], context)) {
        shadow.color = *c;
        color_seen = true;
        ++i;
        continue;
      }
    }
    if (lengths_seen) return std::nullopt;
    // The lengths come together: offsets, then blur (not negative), then spread.
    float* targets[] = {&shadow.offset_x, &shadow.offset_y, &shadow.blur, &shadow.spread};
    std::size_t most = text_shadow ? 3 : 4, count = 0;
    while (i < w.size() && count < most) {
      auto px = internal::read_px(*w[i], context, count == 2);
      if (!px) break;
      *targets[count++] = *px;
      ++i;
    }
    if (count < 2) return std::nullopt;
    lengths_seen = true;
  }
  if (!lengths_seen) return std::nullopt;
  return shadow;
}

float px_of(const css::Numeric& n, const ValueContext& context) {
  css::ResolvedLength r = css::resolve_length(n, context.lengths);
  return static_cast<float>(r.linear ? r.px : css::evaluate(r.tree, 0));
}

// A translate length: px + % of the border box; min()/max() over % are taken at a 0 basis, as paint values
// rarely hold them.
Length length_of(const css::Numeric& n, const ValueContext& context) {
  css::ResolvedLength r = css::resolve_length(n, context.lengths);
  if (!r.linear) return Length::make_px(static_cast<float>(css::evaluate(r.tree, 0)));
  return Length{Length::Kind::fixed, static_cast<float>(r.px), static_cast<float>(r.percent), nullptr};
}

}  // namespace

std::vector<ShadowValue> parse_shadows(std::string_view text, bool text_shadow, const ValueContext& context) {
  auto values = internal::parse_values(text);
  auto all = words(values);
  if (all.empty() || (all.size() == 1 && is_ident(all[0], "none"))) return {};
  std::vector<ShadowValue> out;
  for (auto part : internal::split_commas(values)) {
    auto shadow = read_shadow(words(part), text_shadow, context);
    if (!shadow) return {};
    out.push_back(*shadow);
  }
  return out;
}

std::vector<TransformFunction> transform_functions(const css::TransformList& list,
                                                   const ValueContext& context) {
  std::vector<TransformFunction> out;
  out.reserve(list.functions.size());
  for (const css::TransformFunction& f : list.functions) {
    TransformFunction t;
    t.kind = f.kind;
    t.x = length_of(f.x, context);
    t.y = length_of(f.y, context);
    std::copy(f.values.begin(), f.values.end(), t.values);
    out.push_back(t);
  }
  return out;
}

TransformOrigin parse_transform_origin(std::string_view text, const ValueContext& context) {
  auto values = internal::parse_values(text);
  auto w = words(values);
  TransformOrigin origin;
  if (w.empty() || w.size() > 3) return origin;
  std::optional<float> z;
  if (w.size() == 3) {
    z = internal::read_px(*w[2], context);
    if (!z) return origin;
    w.pop_back();
  }
  auto position = internal::read_position(w, context);
  if (!position) return origin;
  return {position->x, position->y, z.value_or(0)};
}

std::vector<FilterValue> filter_values(const css::FilterList& list, const ValueContext& context) {
  std::vector<FilterValue> out;
  out.reserve(list.functions.size());
  for (const css::FilterFunction& f : list.functions) {
    FilterValue v;
    v.kind = f.kind;
    v.amount = f.kind == FilterValue::Kind::blur ? px_of(f.radius, context) : f.amount;
    if (f.kind == FilterValue::Kind::drop_shadow) {
      v.shadow.offset_x = px_of(f.shadow.offset_x, context);
      v.shadow.offset_y = px_of(f.shadow.offset_y, context);
      v.shadow.blur = px_of(f.shadow.blur, context);
      v.shadow.color = to_color(f.shadow.color, context.current_color);
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace htmldraw::style
