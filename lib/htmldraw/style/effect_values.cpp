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

// The comma-separated arguments of a function, each one value.
std::optional<std::vector<const ComponentValue*>> arguments(const ComponentValue& function) {
  std::vector<const ComponentValue*> out;
  for (auto part : internal::split_commas(function.children)) {
    auto w = words(part);
    if (w.size() != 1) {
      if (w.empty() && out.empty() && function.children.empty()) break;
      return std::nullopt;
    }
    out.push_back(w[0]);
  }
  return out;
}

std::optional<TransformFunction> read_transform_function(const ComponentValue& f,
                                                         const ValueContext& context) {
  if (f.kind != ComponentValue::Kind::function) return std::nullopt;
  auto args = arguments(f);
  if (!args || args->empty()) return std::nullopt;
  std::string name = css::to_lower_ascii(f.token.value);
  const auto& a = *args;
  using K = TransformFunction::Kind;
  TransformFunction t;
  auto length = [&](std::size_t i) { return internal::read_length(*a[i], context); };
  auto number = [&](std::size_t i) -> std::optional<float> {
    auto n = css::parse_numeric(*a[i], css::Accept::number_or_percent);
    if (!n) return std::nullopt;
    return static_cast<float>(n->category == css::Category::percent ? css::evaluate(*n, 1)
                                                                    : css::evaluate_number(*n));
  };
  auto angle = [&](std::size_t i) { return internal::read_angle(*a[i]); };
  if (name == "translate" || name == "translatex" || name == "translatey" || name == "translate3d") {
    std::size_t most = name == "translate" ? 2 : name == "translate3d" ? 3 : 1;
    if (a.size() > most || (name == "translate3d" && a.size() != 3)) return std::nullopt;
    t.kind = K::translate;
    auto first = length(0);
    if (!first) return std::nullopt;
    if (name == "translatey") {
      t.y = *first;
    } else {
      t.x = *first;
      if (a.size() >= 2) {
        auto second = length(1);
        if (!second) return std::nullopt;
        t.y = *second;
      }
    }
    return t;
  }
  if (name == "scale" || name == "scalex" || name == "scaley" || name == "scale3d") {
    std::size_t most = name == "scale" ? 2 : name == "scale3d" ? 3 : 1;
    if (a.size() > most || (name == "scale3d" && a.size() != 3)) return std::nullopt;
    t.kind = K::scale;
    auto first = number(0);
    if (!first) return std::nullopt;
    auto second = a.size() >= 2 ? number(1) : first;
    if (!second) return std::nullopt;
    t.values[0] = name == "scaley" ? 1 : *first;
    t.values[1] = name == "scalex" ? 1 : name == "scaley" ? *first : *second;
    return t;
  }
  if (name == "rotate" || name == "rotatez") {
    if (a.size() != 1) return std::nullopt;
    auto deg = angle(0);
    if (!deg) return std::nullopt;
    t.kind = K::rotate;
    t.values[0] = *deg;
    return t;
  }
  if (name == "skew" || name == "skewx" || name == "skewy") {
    if (a.size() > (name == "skew" ? 2u : 1u)) return std::nullopt;
    auto first = angle(0);
    if (!first) return std::nullopt;
    auto second = a.size() == 2 ? angle(1) : std::optional<float>(0.0f);
    if (!second) return std::nullopt;
    t.kind = K::skew;
    t.values[0] = name == "skewy" ? 0 : *first;
    t.values[1] = name == "skewy" ? *first : *second;
    return t;
  }
  if (name == "matrix") {
    if (a.size() != 6) return std::nullopt;
    t.kind = K::matrix;
    for (std::size_t i = 0; i < 6; ++i) {
      if (!a[i]->is_token(css::TokenType::number)) return std::nullopt;
      t.values[i] = static_cast<float>(a[i]->token.number);
    }
    return t;
  }
  return std::nullopt;
}

std::optional<FilterValue> read_filter_function(const ComponentValue& f, const ValueContext& context) {
  if (f.kind != ComponentValue::Kind::function) return std::nullopt;
  std::string name = css::to_lower_ascii(f.token.value);
  using K = FilterValue::Kind;
  FilterValue out;
  if (name == "drop-shadow") {
    auto shadow = read_shadow(words(f.children), true, context);
    if (!shadow) return std::nullopt;
    out.kind = K::drop_shadow;
    out.shadow = *shadow;
    return out;
  }
  auto args = arguments(f);
  if (!args || args->size() > 1) return std::nullopt;
  bool given = !args->empty();
  if (name == "blur") {
    out.kind = K::blur;
    if (given) {
      auto px = internal::read_px(*(*args)[0], context, true);
      if (!px) return std::nullopt;
      out.amount = *px;
    }
    return out;
  }
  if (name == "hue-rotate") {
    out.kind = K::hue_rotate;
    if (given) {
      auto deg = internal::read_angle(*(*args)[0]);
      if (!deg) return std::nullopt;
      out.amount = *deg;
    }
    return out;
  }
  struct Amount {
    std::string_view name;
    K kind;
    bool at_most_one;
  };
  static constexpr Amount kAmounts[] = {
      {"brightness", K::brightness, false}, {"contrast", K::contrast, false},
      {"grayscale", K::grayscale, true},    {"saturate", K::saturate, false},
      {"invert", K::invert, true},          {"sepia", K::sepia, true},
      {"opacity", K::opacity, true},
  };
  for (const Amount& a : kAmounts) {
    if (name != a.name) continue;
    out.kind = a.kind;
    out.amount = 1;
    if (given) {
      auto v = internal::read_number_or_percent(*(*args)[0]);
      if (!v) return std::nullopt;
      out.amount = a.at_most_one ? std::min(*v, 1.0f) : *v;
    }
    return out;
  }
  return std::nullopt;
}

// A space-separated list of functions; one that doesn't read makes the whole list invalid.
template <class T, class Read>
std::vector<T> read_functions(std::string_view text, const ValueContext& context, Read read) {
  auto values = internal::parse_values(text);
  std::vector<T> out;
  for (const ComponentValue* v : words(values)) {
    auto f = read(*v, context);
    if (!f) return {};
    out.push_back(*f);
  }
  return out;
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

std::vector<TransformFunction> parse_transform(std::string_view text, const ValueContext& context) {
  return read_functions<TransformFunction>(text, context, read_transform_function);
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

std::vector<FilterValue> parse_filter(std::string_view text, const ValueContext& context) {
  return read_functions<FilterValue>(text, context, read_filter_function);
}

}  // namespace htmldraw::style
