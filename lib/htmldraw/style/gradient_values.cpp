// linear-, radial- and conic-gradient() and their repeating forms (CSS Images 3 and 4) to typed values.
#include <cmath>

#include "htmldraw/style/effect_values.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

using css::ComponentValue;
using internal::is_ident;
using internal::words;

// "<color> <position>? <position>?" or a lone hint "<position>". A stop with two positions becomes
// two stops of one colour. Conic positions are angles (held in px as degrees) or percentages.
bool read_stops(std::span<const std::span<const ComponentValue>> parts, bool conic,
                const ValueContext& context, std::vector<ColorStopValue>& stops) {
  auto position = [&](const ComponentValue& v) -> std::optional<Length> {
    if (!conic) return internal::read_length(v, context);
    if (auto deg = internal::read_angle(v)) return Length::make_px(*deg);
    if (v.is_token(css::TokenType::percentage))
      return Length::make_percent(static_cast<float>(v.token.number));
    return std::nullopt;
  };
  for (auto part : parts) {
    auto w = words(part);
    if (w.empty() || w.size() > 3) return false;
    std::optional<Color> color;
    std::vector<Length> positions;
    for (const ComponentValue* v : w) {
      if (!color && positions.empty()) {
        if (auto c = internal::read_color(*v, context)) {
          color = c;
          continue;
        }
      }
      if (auto p = position(*v)) {
        positions.push_back(*p);
        continue;
      }
      return false;
    }
    if (!color) {
      // A hint sits between two colour stops.
      if (positions.size() != 1 || stops.empty() || stops.back().is_hint) return false;
      stops.push_back({true, {}, positions[0]});
      continue;
    }
    if (positions.size() > 2) return false;
    if (positions.empty()) stops.push_back({false, *color, std::nullopt});
    for (const Length& p : positions) stops.push_back({false, *color, p});
  }
  int colors = 0;
  for (const auto& s : stops) colors += s.is_hint ? 0 : 1;
  return colors >= 2 && !stops.back().is_hint;
}

// "to left", "to top right" …
bool read_side(std::span<const ComponentValue* const> w, GradientValue& g) {
  if (w.size() < 2 || w.size() > 3 || !is_ident(w[0], "to")) return false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    int* axis = nullptr;
    int value = 0;
    if (is_ident(w[i], "left"))
      axis = &g.to_x, value = -1;
    else if (is_ident(w[i], "right"))
      axis = &g.to_x, value = 1;
    else if (is_ident(w[i], "top"))
      axis = &g.to_y, value = -1;
    else if (is_ident(w[i], "bottom"))
      axis = &g.to_y, value = 1;
    if (!axis || *axis != 0) return false;
    *axis = value;
  }
  g.to_side = true;
  return true;
}

bool read_linear_prelude(std::span<const ComponentValue* const> w, GradientValue& g) {
  if (w.size() == 1) {
    auto angle = internal::read_angle(*w[0]);
    if (!angle) return false;
    g.angle = *angle;
    return true;
  }
  return read_side(w, g);
}

std::optional<GradientValue::Extent> extent_keyword(const ComponentValue* v) {
  using E = GradientValue::Extent;
  if (is_ident(v, "closest-side")) return E::closest_side;
  if (is_ident(v, "closest-corner")) return E::closest_corner;
  if (is_ident(v, "farthest-side")) return E::farthest_side;
  if (is_ident(v, "farthest-corner")) return E::farthest_corner;
  return std::nullopt;
}

// "[circle || <length> | ellipse || [<length-percentage>{2} | <extent>]]? [at <position>]?"
bool read_radial_prelude(std::span<const ComponentValue* const> w, GradientValue& g,
                         const ValueContext& context) {
  std::size_t at = w.size();
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (is_ident(w[i], "at")) {
      at = i;
      break;
    }
  }
  if (at < w.size()) {
    auto position = internal::read_position(w.subspan(at + 1), context);
    if (!position) return false;
    g.position_x = position->x;
    g.position_y = position->y;
  }
  bool shape_given = false, ellipse = false, extent_given = false;
  std::vector<Length> sizes;
  for (std::size_t i = 0; i < at; ++i) {
    if (is_ident(w[i], "circle") || is_ident(w[i], "ellipse")) {
      if (shape_given) return false;
      shape_given = true;
      ellipse = is_ident(w[i], "ellipse");
    } else if (auto e = extent_keyword(w[i])) {
      if (extent_given || !sizes.empty()) return false;
      extent_given = true;
      g.extent = *e;
    } else if (auto l = internal::read_length(*w[i], context, true, true)) {
      if (extent_given) return false;
      sizes.push_back(*l);
    } else {
      return false;
    }
  }
  if (sizes.size() > 2) return false;
  if (sizes.size() == 1) {
    // One size is a circle's radius, and a length only (no %).
    if ((shape_given && ellipse) || sizes[0].percent != 0) return false;
    g.circle = true;
    g.size_x = sizes[0];
  } else if (sizes.size() == 2) {
    if (shape_given && !ellipse) return false;
    g.size_x = sizes[0];
    g.size_y = sizes[1];
  } else {
    g.circle = shape_given && !ellipse;
  }
  return true;
}

// "[from <angle>]? [at <position>]?"
bool read_conic_prelude(std::span<const ComponentValue* const> w, GradientValue& g,
                        const ValueContext& context) {
  std::size_t i = 0;
  if (i < w.size() && is_ident(w[i], "from")) {
    if (i + 1 >= w.size()) return false;
    auto angle = internal::read_angle(*w[i + 1]);
    if (!angle) return false;
    g.from_angle = *angle;
    i += 2;
  }
  if (i < w.size()) {
    if (!is_ident(w[i], "at")) return false;
    auto position = internal::read_position(w.subspan(i + 1), context);
    if (!position) return false;
    g.position_x = position->x;
    g.position_y = position->y;
  }
  return true;
}

}  // namespace

std::optional<GradientValue> parse_gradient(const ComponentValue& function, const ValueContext& context) {
  if (function.kind != ComponentValue::Kind::function) return std::nullopt;
  std::string name = css::to_lower_ascii(function.token.value);
  if (name.starts_with("-webkit-")) name = name.substr(8);  // taken for the standard form
  GradientValue g;
  if (name.starts_with("repeating-")) {
    g.repeating = true;
    name = name.substr(10);
  }
  if (name == "linear-gradient")
    g.kind = GradientValue::Kind::linear;
  else if (name == "radial-gradient")
    g.kind = GradientValue::Kind::radial;
  else if (name == "conic-gradient")
    g.kind = GradientValue::Kind::conic;
  else
    return std::nullopt;

  auto parts = internal::split_commas(function.children);
  if (parts.empty()) return std::nullopt;
  // The first part is the prelude when it doesn't read as a colour stop.
  auto first = words(parts[0]);
  bool has_prelude = false;
  if (!first.empty()) {
    bool ok = false;
    switch (g.kind) {
      case GradientValue::Kind::linear:
        ok = read_linear_prelude(first, g);
        break;
      case GradientValue::Kind::radial:
        ok = read_radial_prelude(first, g, context);
        break;
      case GradientValue::Kind::conic:
        ok = read_conic_prelude(first, g, context);
        break;
    }
    // "in <colorspace>" interpolation hints are not drawn differently; such a prelude is refused.
    has_prelude = ok;
    if (!ok) {
      GradientValue fresh;
      fresh.kind = g.kind;
      fresh.repeating = g.repeating;
      g = std::move(fresh);
    }
  }
  std::span<const std::span<const ComponentValue>> stop_parts(parts);
  if (has_prelude) stop_parts = stop_parts.subspan(1);
  if (!read_stops(stop_parts, g.kind == GradientValue::Kind::conic, context, g.stops)) return std::nullopt;
  return g;
}

}  // namespace htmldraw::style
