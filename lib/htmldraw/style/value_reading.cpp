// Readers for single component values, over the css module's numeric and colour parsers.
#include "htmldraw/style/value_reading.h"

#include <algorithm>
#include <cmath>

namespace htmldraw::style::internal {

using css::ComponentValue;

css::ComponentValues parse_values(std::string_view text) {
  auto tokens = css::tokenize(text);
  return css::parse_component_values(tokens, nullptr);
}

std::vector<std::span<const ComponentValue>> split_commas(std::span<const ComponentValue> values) {
  std::vector<std::span<const ComponentValue>> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= values.size(); ++i) {
    if (i == values.size() || values[i].is_token(css::TokenType::comma)) {
      parts.push_back(values.subspan(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::optional<Length> read_length(const ComponentValue& value, const ValueContext& context, bool percent,
                                  bool non_negative) {
  auto n =
      css::parse_numeric(value, percent ? css::Accept::length_percent : css::Accept::length, non_negative);
  if (!n) return std::nullopt;
  css::ResolvedLength r = css::resolve_length(*n, context.lengths);
  // min()/max() mixing px and % are taken at a 0 basis: paint values rarely hold them.
  double px = r.linear ? r.px : css::evaluate(r.tree, 0);
  if (!std::isfinite(px) || !std::isfinite(r.percent)) return std::nullopt;
  return Length{Length::Kind::fixed, static_cast<float>(px), r.linear ? static_cast<float>(r.percent) : 0,
                nullptr};
}

std::optional<float> read_px(const ComponentValue& value, const ValueContext& context, bool non_negative) {
  auto l = read_length(value, context, false, non_negative);
  if (!l) return std::nullopt;
  return l->px;
}

std::optional<float> read_number_or_percent(const ComponentValue& value) {
  auto n = css::parse_numeric(value, css::Accept::number_or_percent, true);
  if (!n) return std::nullopt;
  double v = n->category == css::Category::percent ? css::evaluate(*n, 1) : css::evaluate_number(*n);
  if (!std::isfinite(v)) return std::nullopt;
  return static_cast<float>(v);
}

std::optional<float> read_angle(const ComponentValue& value, bool zero) {
  if (zero && value.is_token(css::TokenType::number) && value.token.number == 0) return 0.0f;
  auto n = css::parse_numeric(value, css::Accept::angle);
  if (!n) return std::nullopt;
  double deg = css::evaluate_number(*n);
  if (!std::isfinite(deg)) return std::nullopt;
  return static_cast<float>(deg);
}

std::optional<Color> read_color(const ComponentValue& value, const ValueContext& context) {
  auto c = css::parse_color(value);
  if (!c) return std::nullopt;
  return to_color(*c, context.current_color);
}

bool is_ident(const ComponentValue* value, std::string_view name) {
  return value && value->kind == ComponentValue::Kind::token && value->token.is_ident(name);
}

namespace {

// A position keyword: its axis (0 either, 1 x, 2 y) and its percentage.
struct PositionKeyword {
  int axis;
  float percent;
};

std::optional<PositionKeyword> position_keyword(const ComponentValue* v) {
  if (is_ident(v, "left")) return PositionKeyword{1, 0};
  if (is_ident(v, "right")) return PositionKeyword{1, 100};
  if (is_ident(v, "top")) return PositionKeyword{2, 0};
  if (is_ident(v, "bottom")) return PositionKeyword{2, 100};
  if (is_ident(v, "center")) return PositionKeyword{0, 50};
  return std::nullopt;
}

// An edge keyword followed by an offset from it: "right 10px" is 100% - 10px.
Length from_edge(float edge_percent, const Length& offset) {
  if (edge_percent == 0) return offset;
  return Length{Length::Kind::fixed, -offset.px, 100 - offset.percent, nullptr};
}

}  // namespace

std::optional<PositionValue> read_position(std::span<const ComponentValue* const> values,
                                           const ValueContext& context) {
  if (values.empty() || values.size() > 4) return std::nullopt;
  if (values.size() <= 2) {
    std::optional<Length> x, y;
    std::vector<std::pair<std::optional<PositionKeyword>, std::optional<Length>>> items;
    for (const ComponentValue* v : values) {
      auto k = position_keyword(v);
      auto l = k ? std::nullopt : read_length(*v, context);
      if (!k && !l) return std::nullopt;
      items.push_back({k, l});
    }
    if (items.size() == 1) {
      auto [k, l] = items[0];
      if (l) return PositionValue{*l, Length::make_percent(50)};
      if (k->axis == 2) return PositionValue{Length::make_percent(50), Length::make_percent(k->percent)};
      return PositionValue{Length::make_percent(k->percent), Length::make_percent(50)};
    }
    auto [k0, l0] = items[0];
    auto [k1, l1] = items[1];
    // Two keywords may come in either order ("top left"); a length fixes the order.
    bool swap = (k0 && k0->axis == 2) || (k1 && k1->axis == 1);
    if (swap) {
      if ((k0 && k0->axis == 1) || (k1 && k1->axis == 2) || l0 || l1) return std::nullopt;
      std::swap(k0, k1);
    }
    Length lx = l0 ? *l0 : Length::make_percent(k0->percent);
    Length ly = l1 ? *l1 : Length::make_percent(k1->percent);
    if ((k0 && k0->axis == 2) || (k1 && k1->axis == 1)) return std::nullopt;
    return PositionValue{lx, ly};
  }
  // Three or four values: keywords, each optionally followed by an offset from that edge.
  std::optional<Length> x, y;
  bool centre_pending = false;
  for (std::size_t i = 0; i < values.size();) {
    auto k = position_keyword(values[i]);
    if (!k) return std::nullopt;
    std::optional<Length> offset;
    if (i + 1 < values.size() && !position_keyword(values[i + 1])) {
      offset = read_length(*values[i + 1], context);
      if (!offset || k->axis == 0) return std::nullopt;
    }
    Length value = offset ? from_edge(k->percent, *offset) : Length::make_percent(k->percent);
    int axis = k->axis;
    if (axis == 0) {
      if (centre_pending) return std::nullopt;
      centre_pending = true;
    } else if (axis == 1) {
      if (x) return std::nullopt;
      x = value;
    } else {
      if (y) return std::nullopt;
      y = value;
    }
    i += offset ? 2 : 1;
  }
  if (centre_pending) {
    if (!x)
      x = Length::make_percent(50);
    else if (!y)
      y = Length::make_percent(50);
    else
      return std::nullopt;
  }
  if (!x || !y) return std::nullopt;
  return PositionValue{*x, *y};
}

}  // namespace htmldraw::style::internal
