// The SVG renderer reads CSS filter functions and transform matrices from a style attribute, but not
// transform-origin: each transform goes over with its origin folded in.
#include "htmldraw/page/svg_declarations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "htmldraw/page/box_effects.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::page {
namespace {

namespace S = style;

std::string filter_text(const S::ComputedStyle& s) {
  std::string text;
  const S::ValueContext context{{}, s.color, s.dark_scheme};
  for (const S::FilterValue& f : S::filter_values(s.filter, context)) {
    using K = S::FilterValue::Kind;
    switch (f.kind) {
      case K::blur:
        text += fmt::format(" blur({}px)", f.amount);
        break;
      case K::hue_rotate:
        text += fmt::format(" hue-rotate({}deg)", f.amount);
        break;
      case K::drop_shadow:
        text += fmt::format(" drop-shadow({}px {}px {}px {})", f.shadow.offset_x, f.shadow.offset_y,
                            f.shadow.blur, css_color(f.shadow.color));
        break;
#define HTMLDRAW_FILTER_AMOUNT(name)                 \
  case K::name:                                      \
    text += fmt::format(" {}({})", #name, f.amount); \
    break;
        HTMLDRAW_FILTER_AMOUNT(brightness)
        HTMLDRAW_FILTER_AMOUNT(contrast)
        HTMLDRAW_FILTER_AMOUNT(grayscale)
        HTMLDRAW_FILTER_AMOUNT(saturate)
        HTMLDRAW_FILTER_AMOUNT(invert)
        HTMLDRAW_FILTER_AMOUNT(sepia)
        HTMLDRAW_FILTER_AMOUNT(opacity)
#undef HTMLDRAW_FILTER_AMOUNT
    }
  }
  return text.empty() ? text : "filter:" + text.substr(1) + ";";
}

// Up to `count` numbers, apart by spaces or commas; none when one doesn't read.
std::optional<std::vector<float>> numbers_of(std::string_view text, std::size_t count) {
  std::vector<float> out;
  const char* at = text.data();
  const char* end = at + text.size();
  while (out.size() < count) {
    while (at < end && (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
    if (at == end) break;
    float v = 0;
    auto [next, error] = std::from_chars(at, end, v);
    if (error != std::errc()) return std::nullopt;
    out.push_back(v);
    at = next;
  }
  return out;
}

// The reference box of the svg's own elements' transforms: its viewBox, else its width and height
// attributes (in px), else the 300 × 150 of an svg with no size.
paint::Rect view_box(const dom::Node& svg) {
  for (const char* name : {"viewBox", "viewbox"}) {
    const std::string* text = svg.attribute(name);
    if (!text) continue;
    auto v = numbers_of(*text, 4);
    if (v && v->size() == 4 && (*v)[2] > 0 && (*v)[3] > 0) return {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
  }
  auto side = [&](const char* name, float otherwise) {
    const std::string* text = svg.attribute(name);
    auto v = text ? numbers_of(*text, 1) : std::nullopt;
    return v && v->size() == 1 && (*v)[0] > 0 ? (*v)[0] : otherwise;
  };
  return {0, 0, side("width", 300), side("height", 150)};
}

// A length attribute in user units: a number, px, or a percentage of `basis`; `otherwise` when it's missing,
// nothing when it doesn't read.
std::optional<float> length_of(const dom::Node& node, const char* name, float basis, float otherwise = 0) {
  const std::string* text = node.attribute(name);
  if (!text) return otherwise;
  std::string_view v = *text;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  float scale = 1;
  if (v.ends_with("px")) {
    v.remove_suffix(2);
  } else if (v.ends_with('%')) {
    v.remove_suffix(1);
    scale = basis / 100;
  }
  float number = 0;
  auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), number);
  if (error != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return number * scale;
}

paint::Rect unite(const paint::Rect& a, const paint::Rect& b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The element's fill box (its geometry's bounds, in its own user units) from its attributes: the basic
// shapes', and a group's of such shapes drawn untransformed; nothing for the others (paths, text).
std::optional<paint::Rect> fill_box(const S::StyledTree& tree, S::StyledId id, const paint::Rect& view,
                                    int depth = 0) {
  const dom::Node& node = tree.dom_node(id);
  const std::string_view tag = node.tag;
  const float w = view.width, h = view.height;
  auto get = [&](const char* name, float basis) { return length_of(node, name, basis); };
  if (tag == "rect") {
    auto x = get("x", w), y = get("y", h), width = get("width", w), height = get("height", h);
    if (!x || !y || !width || !height) return std::nullopt;
    return paint::Rect{*x, *y, *width, *height};
  }
  if (tag == "circle" || tag == "ellipse") {
    const float diagonal = std::sqrt((w * w + h * h) / 2);
    auto cx = get("cx", w), cy = get("cy", h);
    auto rx = tag == "circle" ? get("r", diagonal) : get("rx", w);
    auto ry = tag == "circle" ? rx : get("ry", h);
    if (!cx || !cy || !rx || !ry) return std::nullopt;
    return paint::Rect{*cx - *rx, *cy - *ry, 2 * *rx, 2 * *ry};
  }
  if (tag == "line") {
    auto x1 = get("x1", w), y1 = get("y1", h), x2 = get("x2", w), y2 = get("y2", h);
    if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
    return paint::Rect{std::min(*x1, *x2), std::min(*y1, *y2), std::abs(*x2 - *x1), std::abs(*y2 - *y1)};
  }
  if (tag == "polyline" || tag == "polygon") {
    const std::string* points = node.attribute("points");
    auto v = points ? numbers_of(*points, 20000) : std::nullopt;
    if (!v || v->size() < 2) return std::nullopt;
    paint::Rect box{(*v)[0], (*v)[1], 0, 0};
    for (std::size_t i = 2; i + 1 < v->size(); i += 2) box = unite(box, {(*v)[i], (*v)[i + 1], 0, 0});
    return box;
  }
  if (tag == "g" && depth < 32) {
    std::optional<paint::Rect> box;
    for (S::StyledId child : tree.node(id).children) {
      const S::StyledNode& c = tree.node(child);
      if (c.is_text || tree.is_pseudo(child)) continue;
      if (tree.dom_node(child).attribute("transform") || !c.style->transform.functions.empty())
        return std::nullopt;
      auto part = fill_box(tree, child, view, depth + 1);
      if (!part) return std::nullopt;
      box = box ? unite(*box, *part) : *part;
    }
    return box;
  }
  return std::nullopt;
}

std::string transform_text(const S::ComputedStyle& s, const paint::Rect& reference) {
  const S::ValueContext context{{}, s.color, s.dark_scheme};
  auto t = box_transform(s, reference, context);
  if (!t) return {};
  const paint::Matrix& m = t->push.matrix;
  return fmt::format("transform:matrix({},{},{},{},{},{});", m.a, m.b, m.c, m.d, m.e, m.f);
}

}  // namespace

std::string css_color(const S::Color& c) {
  return fmt::format("rgba({},{},{},{})", c.r, c.g, c.b, c.a / 255.0);
}

std::function<std::string(dom::NodeId)> svg_declarations(const S::StyledTree& tree, S::StyledId svg) {
  auto declared = std::make_shared<std::unordered_map<dom::NodeId, std::string>>();
  const paint::Rect reference = view_box(tree.dom_node(svg));
  std::vector<S::StyledId> stack{svg};
  while (!stack.empty()) {
    S::StyledId id = stack.back();
    stack.pop_back();
    const S::StyledNode& node = tree.node(id);
    if (node.is_text || tree.is_pseudo(id)) continue;
    const S::ComputedStyle& s = *node.style;
    std::string text = s.svg_declarations ? *s.svg_declarations : std::string();
    // The svg element's own opacity, filter and transform are its box's, drawn around the picture.
    if (id != svg) {
      const S::ComputedStyle& parent = *tree.node(node.parent).style;
      if (s.color != parent.color) text += "color:" + css_color(s.color) + ";";
      if (s.opacity != 1) text += fmt::format("opacity:{};", s.opacity);
      text += filter_text(s);
      // transform-box: the element's own box where it has one the renderer measures (a stroke box taken as
      // its fill box), else the viewBox.
      std::optional<paint::Rect> own;
      if (!s.transform.functions.empty() && s.transform_box != css::keyword::TransformBox::view_box)
        own = fill_box(tree, id, reference);
      text += transform_text(s, own.value_or(reference));
    }
    if (!text.empty()) (*declared)[node.dom] = std::move(text);
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
  return [declared](dom::NodeId id) {
    auto it = declared->find(id);
    return it == declared->end() ? std::string() : it->second;
  };
}

}  // namespace htmldraw::page
