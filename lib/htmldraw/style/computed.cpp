// Length resolution for layout: px + percent, or an expression kept from min()/max()/clamp().
#include "htmldraw/style/computed.h"

#include <algorithm>
#include <cmath>

#include "htmldraw/style/calc_expression.h"

namespace htmldraw::style {

// Resolves lengths to px against a basis and converts parsed colours to 8-bit channels. A kept
// expression takes precedence over px and percent; otherwise 10px + 50% of 200 gives 110.
float Length::resolve(float basis) const {
  if (kind != Kind::fixed) return 0;
  if (calc) return static_cast<float>(css::evaluate(calc->tree, basis));
  return px + percent * basis / 100;
}

bool Length::operator==(const Length& o) const {
  // Expressions compare by pointer, so equal trees built separately count as different.
  return kind == o.kind && px == o.px && percent == o.percent && calc == o.calc;
}

Color to_color(const css::ColorValue& value, Color current, bool dark) {
  if (value.current_color) return current;
  css::ColorValue resolved;
  if (value.deferred) {
    css::ColorContext context;
    context.current.r = current.r;
    context.current.g = current.g;
    context.current.b = current.b;
    context.current.a = static_cast<float>(current.a) / 255;
    context.dark = dark;
    resolved = css::resolve_color(value, context);
  }
  const css::ColorValue& c = value.deferred ? resolved : value;
  // Rounds before clamping, so out-of-range channels saturate instead of wrapping. Alpha is 0 to 1
  // until here: 0.5 becomes 127.5, then 128.
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return Color{byte(c.r), byte(c.g), byte(c.b), byte(c.a * 255)};
}

}  // namespace htmldraw::style
