// The gradient functions' grammars (CSS Images 3 §3, conic from Images 4): an optional prelude, then
// two or more colour stops with optional hints between them.
#include "htmldraw/css/gradient_values.h"

#include <string>

namespace htmldraw::css {
namespace {

bool is_keyword(const ComponentValue* v, std::string_view name) {
  return v->kind == ComponentValue::Kind::token && v->token.is_ident(name);
}

std::optional<Numeric> stop_position(const ComponentValue& v, bool conic) {
  if (!conic) return parse_numeric(v, Accept::length_percent);
  if (auto deg = parse_angle_degrees(v)) {
    Numeric n;
    n.value = *deg;
    n.unit = Unit::deg;
    n.category = Category::angle;
    return n;
  }
  auto n = parse_numeric(v, Accept::number_or_percent);
  if (n && n->category == Category::percent) return n;
  return std::nullopt;
}

// "<color> <position>? <position>?" or a lone hint "<position>". A stop with two positions becomes
// two stops of one colour.
bool read_stops(std::span<const std::span<const ComponentValue>> parts, bool conic,
                std::vector<ColorStop>& stops, bool& all_legacy) {
  for (auto part : parts) {
    auto w = words(part);
    if (w.empty() || w.size() > 3) return false;
    std::optional<ColorValue> color;
    std::vector<Numeric> positions;
    for (const ComponentValue* v : w) {
      if (!color && positions.empty()) {
        if (auto c = parse_color(*v)) {
          color = c;
          all_legacy = all_legacy && is_legacy_color(*v);
          continue;
        }
      }
      auto p = stop_position(*v, conic);
      if (!p) return false;
      positions.push_back(std::move(*p));
    }
    if (!color) {
      // A hint sits between two colour stops.
      if (positions.size() != 1 || stops.empty() || stops.back().is_hint) return false;
      stops.push_back({true, {}, std::move(positions[0])});
      continue;
    }
    if (positions.size() > 2) return false;
    if (positions.empty()) stops.push_back({false, *color, std::nullopt});
    for (Numeric& p : positions) stops.push_back({false, *color, std::move(p)});
  }
  int colors = 0;
  for (const auto& s : stops) colors += s.is_hint ? 0 : 1;
  return colors >= 2 && !stops.back().is_hint;
}

// "to left", "to top right" …
bool read_side(std::span<const ComponentValue* const> w, Gradient& g) {
  if (w.size() < 2 || w.size() > 3 || !is_keyword(w[0], "to")) return false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    int* axis = nullptr;
    int value = 0;
    if (is_keyword(w[i], "left"))
      axis = &g.to_x, value = -1;
    else if (is_keyword(w[i], "right"))
      axis = &g.to_x, value = 1;
    else if (is_keyword(w[i], "top"))
      axis = &g.to_y, value = -1;
    else if (is_keyword(w[i], "bottom"))
      axis = &g.to_y, value = 1;
    if (!axis || *axis != 0) return false;
    *axis = value;
  }
  g.to_side = true;
  return true;
}

bool read_linear_prelude(std::span<const ComponentValue* const> w, Gradient& g) {
  if (w.size() == 1) {
    auto angle = parse_angle_degrees(*w[0]);
    if (!angle) return false;
    g.angle = *angle;
    return true;
  }
  return read_side(w, g);
}

// "[circle || <length> | ellipse || [<length-percentage>{2} | <extent>]]? [at <position>]?"
bool read_radial_prelude(std::span<const ComponentValue* const> w, Gradient& g) {
  std::size_t at = w.size();
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (is_keyword(w[i], "at")) {
      at = i;
      break;
    }
  }
  if (at < w.size()) {
    auto position = parse_position(w.subspan(at + 1));
    if (!position) return false;
    g.position = std::move(*position);
  }
  bool shape_given = false, ellipse = false, extent_given = false;
  std::vector<Numeric> sizes;
  for (std::size_t i = 0; i < at; ++i) {
    std::optional<keyword::GradientExtent> extent;
    if (w[i]->kind == ComponentValue::Kind::token && w[i]->token.type == TokenType::ident)
      extent = keyword::keyword_named<keyword::GradientExtent>(w[i]->token.value);
    if (is_keyword(w[i], "circle") || is_keyword(w[i], "ellipse")) {
      if (shape_given) return false;
      shape_given = true;
      ellipse = is_keyword(w[i], "ellipse");
    } else if (extent) {
      if (extent_given || !sizes.empty()) return false;
      extent_given = true;
      g.extent = *extent;
    } else if (auto l = parse_numeric(*w[i], Accept::length_percent, true)) {
      if (extent_given) return false;
      sizes.push_back(std::move(*l));
    } else {
      return false;
    }
  }
  if (sizes.size() > 2) return false;
  if (sizes.size() == 1) {
    // One size is a circle's radius, and a length only (no %).
    if ((shape_given && ellipse) || sizes[0].category != Category::length) return false;
    g.circle = true;
    g.size_x = std::move(sizes[0]);
  } else if (sizes.size() == 2) {
    if (shape_given && !ellipse) return false;
    g.size_x = std::move(sizes[0]);
    g.size_y = std::move(sizes[1]);
  } else {
    g.circle = shape_given && !ellipse;
  }
  return true;
}

// "[from <angle>]? [at <position>]?"
bool read_conic_prelude(std::span<const ComponentValue* const> w, Gradient& g) {
  std::size_t i = 0;
  if (i < w.size() && is_keyword(w[i], "from")) {
    if (i + 1 >= w.size()) return false;
    auto angle = parse_angle_degrees(*w[i + 1]);
    if (!angle) return false;
    g.from_angle = *angle;
    i += 2;
  }
  if (i < w.size()) {
    if (!is_keyword(w[i], "at")) return false;
    auto position = parse_position(w.subspan(i + 1));
    if (!position) return false;
    g.position = std::move(*position);
  }
  return true;
}

// Takes "in <colorspace> [<hue method> hue]?" out of a prelude's words, where it stands before or after
// the rest; false when it is there but doesn't read.
bool take_interpolation(std::vector<const ComponentValue*>& w, Gradient& g) {
  std::size_t at = 0;
  while (at < w.size() && !is_keyword(w[at], "in")) ++at;
  if (at == w.size()) return true;
  auto interpolation = read_interpolation(std::span(w).subspan(at));
  if (!interpolation) return false;
  g.space = interpolation->space;
  g.hue = interpolation->hue;
  const std::size_t end = at + interpolation->words;
  if (at != 0 && end != w.size()) return false;
  w.erase(w.begin() + static_cast<std::ptrdiff_t>(at), w.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

}  // namespace

std::optional<Gradient> parse_gradient(const ComponentValue& function) {
  if (function.kind != ComponentValue::Kind::function) return std::nullopt;
  std::string name = to_lower_ascii(function.token.value);
  if (name.starts_with("-webkit-")) name = name.substr(8);  // taken for the standard form
  Gradient g;
  if (name.starts_with("repeating-")) {
    g.repeating = true;
    name = name.substr(10);
  }
  if (name == "linear-gradient")
    g.kind = Gradient::Kind::linear;
  else if (name == "radial-gradient")
    g.kind = Gradient::Kind::radial;
  else if (name == "conic-gradient")
    g.kind = Gradient::Kind::conic;
  else
    return std::nullopt;

  auto parts = comma_parts(function.children);
  if (parts.empty()) return std::nullopt;
  // The first part is the prelude when it doesn't read as a colour stop.
  auto first = words(parts[0]);
  bool has_prelude = false;
  if (!first.empty()) {
    bool ok = take_interpolation(first, g);
    if (ok && !first.empty()) {  // more than the interpolation alone
      switch (g.kind) {
        case Gradient::Kind::linear:
          ok = read_linear_prelude(first, g);
          break;
        case Gradient::Kind::radial:
          ok = read_radial_prelude(first, g);
          break;
        case Gradient::Kind::conic:
          ok = read_conic_prelude(first, g);
          break;
      }
    }
    has_prelude = ok;
    if (!ok) {
      Gradient fresh;
      fresh.kind = g.kind;
      fresh.repeating = g.repeating;
      g = std::move(fresh);
    }
  }
  std::span<const std::span<const ComponentValue>> stop_parts(parts);
  if (has_prelude) stop_parts = stop_parts.subspan(1);
  bool all_legacy = true;
  if (!read_stops(stop_parts, g.kind == Gradient::Kind::conic, g.stops, all_legacy)) return std::nullopt;
  // Without a method named, a gradient of any but legacy colours mixes in Oklab, as the browser does.
  if (!g.space && !all_legacy) g.space = ColorSpace::oklab;
  return g;
}

}  // namespace htmldraw::css
