// Reading clip-path: one basic shape function, each argument a length-percentage or its keywords.
#include "htmldraw/css/clip_path.h"

namespace htmldraw::css {
namespace {

using Words = std::vector<const ComponentValue*>;

bool is_ident(const ComponentValue* v, std::string_view name) {
  return v->kind == ComponentValue::Kind::token && v->token.is_ident(name);
}

bool add_lengths(std::vector<Numeric>& out, std::span<const ComponentValue* const> words, bool non_negative) {
  for (const ComponentValue* w : words) {
    auto n = parse_numeric(*w, Accept::length_percent, non_negative);
    if (!n) return false;
    out.push_back(std::move(*n));
  }
  return true;
}

// 1 to 4 values, as margin's are given: top, right, bottom, left.
bool add_box(std::vector<Numeric>& out, std::span<const ComponentValue* const> words, bool non_negative) {
  if (words.empty() || words.size() > 4) return false;
  std::vector<Numeric> v;
  if (!add_lengths(v, words, non_negative)) return false;
  const std::size_t n = v.size();
  out.push_back(v[0]);
  out.push_back(n > 1 ? v[1] : v[0]);
  out.push_back(n > 2 ? v[2] : v[0]);
  out.push_back(n > 3 ? v[3] : out[out.size() - 2]);
  return true;
}

std::optional<ShapeRadius> radius(const ComponentValue* v) {
  if (is_ident(v, "closest-side")) return ShapeRadius{ShapeRadius::Kind::closest_side, {}};
  if (is_ident(v, "farthest-side")) return ShapeRadius{ShapeRadius::Kind::farthest_side, {}};
  auto n = parse_numeric(*v, Accept::length_percent, true);
  if (!n) return std::nullopt;
  return ShapeRadius{ShapeRadius::Kind::length, std::move(*n)};
}

bool inset(ClipPath& out, const Words& args) {
  std::size_t round = 0;
  while (round < args.size() && !is_ident(args[round], "round")) ++round;
  if (!add_box(out.lengths, std::span(args).first(round), false)) return false;
  if (round == args.size()) return true;
  return add_box(out.lengths, std::span(args).subspan(round + 1), true);
}

// [radius{count}]? [at <position>]?
bool round_shape(ClipPath& out, const Words& args, std::size_t count) {
  std::size_t at = 0;
  while (at < args.size() && !is_ident(args[at], "at")) ++at;
  if (at != 0 && at != count) return false;
  if (at == count) {
    auto x = radius(args[0]);
    auto y = count == 2 ? radius(args[1]) : x;
    if (!x || !y) return false;
    out.radius_x = *x, out.radius_y = *y;
  }
  if (at == args.size()) return true;
  auto position = parse_position(std::span(args).subspan(at + 1));
  if (!position) return false;
  out.at = *position;
  return true;
}

bool polygon(ClipPath& out, std::span<const ComponentValue> children) {
  auto parts = comma_parts(children);
  std::size_t first = 0;
  if (!parts.empty()) {
    Words rule = words(parts[0]);
    if (rule.size() == 1 && (is_ident(rule[0], "evenodd") || is_ident(rule[0], "nonzero"))) {
      out.even_odd = is_ident(rule[0], "evenodd");
      first = 1;
    }
  }
  if (first >= parts.size()) return false;
  for (std::size_t i = first; i < parts.size(); ++i) {
    Words point = words(parts[i]);
    if (point.size() != 2 || !add_lengths(out.lengths, point, false)) return false;
  }
  return true;
}

}  // namespace

std::optional<ClipPath> parse_clip_path(std::span<const ComponentValue> value) {
  Words w = words(value);
  if (w.size() == 1 && is_ident(w[0], "none")) return ClipPath{};
  // The shape's box: the border box, the one this engine draws shapes in.
  if (w.size() == 2 && is_ident(w[1], "border-box")) w.pop_back();
  if (w.size() == 2 && is_ident(w[0], "border-box")) w.erase(w.begin());
  if (w.size() != 1 || w[0]->kind != ComponentValue::Kind::function) return std::nullopt;
  const ComponentValue& f = *w[0];
  ClipPath out;
  Words args = words(f.children);
  bool ok = false;
  if (f.is_function("inset")) {
    out.kind = ClipPath::Kind::inset;
    ok = inset(out, args);
  } else if (f.is_function("circle")) {
    out.kind = ClipPath::Kind::circle;
    ok = round_shape(out, args, 1);
  } else if (f.is_function("ellipse")) {
    out.kind = ClipPath::Kind::ellipse;
    ok = round_shape(out, args, 2);
  } else if (f.is_function("polygon")) {
    out.kind = ClipPath::Kind::polygon;
    ok = polygon(out, f.children);
  }
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace htmldraw::css
