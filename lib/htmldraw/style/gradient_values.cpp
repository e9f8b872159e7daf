// A typed gradient resolved for one element: lengths to px + %, colours to sRGB.
#include "htmldraw/style/effect_values.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {

GradientValue gradient_value(const css::Gradient& g, const ValueContext& context) {
  GradientValue out;
  static_cast<css::GradientGeometry&>(out) = g;
  if (g.size_x) out.size_x = internal::length_value(*g.size_x, context);
  if (g.size_y) out.size_y = internal::length_value(*g.size_y, context);
  PositionValue centre = position_value(g.position, context);
  out.position_x = centre.x, out.position_y = centre.y;
  bool conic = g.kind == GradientValue::Kind::conic;
  out.stops.reserve(g.stops.size());
  for (const css::ColorStop& s : g.stops) {
    ColorStopValue stop{s.is_hint, to_color(s.color, context.current_color, context.dark_scheme),
                        std::nullopt};
    if (s.position) {
      // A conic position is an angle, held in px as degrees, or a percentage of a turn.
      if (!conic)
        stop.position = internal::length_value(*s.position, context);
      else if (s.position->category == css::Category::percent)
        stop.position = Length::make_percent(static_cast<float>(css::evaluate(*s.position, 100)));
      else
        stop.position = Length::make_px(static_cast<float>(css::evaluate_number(*s.position)));
    }
    out.stops.push_back(std::move(stop));
  }
  return out;
}

}  // namespace htmldraw::style
