// The <position> grammar (CSS Values 4 §7.4): one or two values in either order where keywords name
// their axis, or three or four of keywords each with an optional offset from that edge.
#include "htmldraw/css/position.h"

#include <string>

namespace htmldraw::css {
namespace {

// A position keyword: its axis (0 either, 1 x, 2 y) and where on the axis it is.
struct PositionKeyword {
  int axis;
  double percent;
};

std::optional<PositionKeyword> position_keyword(const ComponentValue* v) {
  if (v->kind != ComponentValue::Kind::token) return std::nullopt;
  struct Entry {
    std::string_view name;
    PositionKeyword keyword;
  };
  static constexpr Entry kKeywords[] = {
      {"left", {1, 0}}, {"right", {1, 100}}, {"top", {2, 0}}, {"bottom", {2, 100}}, {"center", {0, 50}}};
  for (const Entry& e : kKeywords) {
    if (v->token.is_ident(e.name)) return e.keyword;
  }
  return std::nullopt;
}

std::optional<Numeric> length_percent(const ComponentValue& v) {
  return parse_numeric(v, Accept::length_percent);
}

// An offset from an edge: from the far edge it counts back, 100% - offset.
Numeric from_edge(double edge_percent, const Numeric& offset) {
  if (edge_percent == 0) return offset;
  Numeric minus_one;
  minus_one.value = -1;
  Numeric back;
  back.op = Numeric::Op::product;
  back.args = {minus_one, offset};
  back.category = offset.category;
  Numeric sum;
  sum.op = Numeric::Op::sum;
  sum.args = {percent_numeric(edge_percent), std::move(back)};
  sum.category = Category::length_percent;
  return sum;
}

std::optional<Position> one_or_two(std::span<const ComponentValue* const> values) {
  struct Item {
    std::optional<PositionKeyword> keyword;
    std::optional<Numeric> length;
  };
  std::vector<Item> items;
  for (const ComponentValue* v : values) {
    Item item{position_keyword(v), std::nullopt};
    if (!item.keyword) item.length = length_percent(*v);
    if (!item.keyword && !item.length) return std::nullopt;
    items.push_back(std::move(item));
  }
  auto numeric_of = [](const Item& i) { return i.length ? *i.length : percent_numeric(i.keyword->percent); };
  if (items.size() == 1) {
    const Item& only = items[0];
    if (only.keyword && only.keyword->axis == 2) return Position{percent_numeric(50), numeric_of(only)};
    return Position{numeric_of(only), percent_numeric(50)};
  }
  Item first = items[0], second = items[1];
  // Two keywords may come in either order ("top left"); a length fixes the order.
  bool swap = (first.keyword && first.keyword->axis == 2) || (second.keyword && second.keyword->axis == 1);
  if (swap) {
    if ((first.keyword && first.keyword->axis == 1) || (second.keyword && second.keyword->axis == 2) ||
        first.length || second.length)
      return std::nullopt;
    std::swap(first, second);
  }
  if ((first.keyword && first.keyword->axis == 2) || (second.keyword && second.keyword->axis == 1))
    return std::nullopt;
  return Position{numeric_of(first), numeric_of(second)};
}

// Three or four values: keywords, each optionally followed by an offset from that edge.
std::optional<Position> three_or_four(std::span<const ComponentValue* const> values) {
  std::optional<Numeric> x, y;
  bool centre = false;
  for (std::size_t i = 0; i < values.size();) {
    auto k = position_keyword(values[i]);
    if (!k) return std::nullopt;
    std::optional<Numeric> offset;
    if (i + 1 < values.size() && !position_keyword(values[i + 1])) {
      offset = length_percent(*values[i + 1]);
      if (!offset || k->axis == 0) return std::nullopt;
    }
    Numeric value = offset ? from_edge(k->percent, *offset) : percent_numeric(k->percent);
    if (k->axis == 0) {
      if (centre) return std::nullopt;
      centre = true;
    } else if (k->axis == 1) {
      if (x) return std::nullopt;
      x = std::move(value);
    } else {
      if (y) return std::nullopt;
      y = std::move(value);
    }
    i += offset ? 2 : 1;
  }
  if (centre) {
    if (x && y) return std::nullopt;
    if (!x)
      x = percent_numeric(50);
    else
      y = percent_numeric(50);
  }
  if (!x || !y) return std::nullopt;
  return Position{std::move(*x), std::move(*y)};
}

}  // namespace

Numeric percent_numeric(double percent) {
  Numeric n;
  n.value = percent;
  n.unit = Unit::percent;
  n.category = Category::percent;
  return n;
}

std::optional<Position> parse_position(std::span<const ComponentValue* const> words) {
  if (words.empty() || words.size() > 4) return std::nullopt;
  return words.size() <= 2 ? one_or_two(words) : three_or_four(words);
}

}  // namespace htmldraw::css
