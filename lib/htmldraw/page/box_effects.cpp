// From typed paint values and a box's edges to drawing records: background layers sized, placed and
// repeated (CSS Backgrounds 3 §3), gradients resolved to their lines and shapes (CSS Images 3 §3),
// shadows and the transform and filter groups.
#include "htmldraw/page/box_effects.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "htmldraw/page/stacking_context.h"
#include "htmldraw/page/transform_3d.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::page {
namespace {

using style::BackgroundBox;
using style::BackgroundRepeat;
using style::GradientValue;

constexpr float kDegree = static_cast<float>(M_PI / 180);
// The most tiles of a url() layer drawn one by one; a finer pattern than this is left out.
constexpr int kMaxImageTiles = 4096;
// Transforms: scales beyond this can't show anything more on a canvas, and cairo's fixed-point
// coordinates would overflow.
constexpr float kMaxScale = 1024;
constexpr float kMaxTranslate = 100000;
// Layers, shadows and filter functions past these counts are not drawn: each can cost a pass over
// its box, and a page listing thousands must still draw in bounded time.
constexpr std::size_t kMaxLayers = 32, kMaxShadows = 32, kMaxFilters = 16;
// How far past the border box a mask layer of mask-clip: no-clip is painted (what a group draws beyond
// it is rarely further, and small repeated pictures must stay within the tile limit).
constexpr float kNoClipReach = 512;

// An edge on the device pixel grid: halves go down and right, as the reference browser's fixed-point
// rounding sends them.
float snap(float edge) { return std::floor(edge + 0.5f); }

}  // namespace

// Backgrounds are painted on whole device pixels: each edge of the box snapped, so a box whose top is
// at 100.6 px fills row 101 onwards fully (and its gradient runs over the snapped rows) instead of
// blending a partly covered row 100.
paint::RoundedRect snapped(const paint::RoundedRect& shape) {
  paint::RoundedRect out = shape;
  const paint::Rect& r = shape.rect;
  if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height))) {
    return out;
  }
  out.rect.x = snap(r.x);
  out.rect.y = snap(r.y);
  out.rect.width = std::max(0.0f, snap(r.x + r.width) - out.rect.x);
  out.rect.height = std::max(0.0f, snap(r.y + r.height) - out.rect.y);
  return out;
}

namespace {

const paint::RoundedRect& shape_of(const BoxShapes& shapes, BackgroundBox box) {
  switch (box) {
    case BackgroundBox::padding_box:
      return shapes.padding_box;
    case BackgroundBox::content_box:
      return shapes.content_box;
    default:
      return shapes.border_box;
  }
}

bool rounded(const paint::RoundedRect& s) {
  for (const auto& c : {s.radii.top_left, s.radii.top_right, s.radii.bottom_right, s.radii.bottom_left}) {
    if (c.x > 0 && c.y > 0) return true;
  }
  return false;
}

// Colour stops to positions on the line (CSS Images 3 §3.4.3): missing ends are 0 and 1, a position
// before an earlier one moves up to it, missing ones between are spread evenly.
std::vector<paint::GradientStop> resolve_stops(const GradientValue& g, float line_length) {
  bool conic = g.kind == GradientValue::Kind::conic;
  auto fraction = [&](const style::Length& l) {
    if (conic) return l.px / 360 + l.percent / 100;
    return line_length > 0 ? l.resolve(line_length) / line_length : l.percent / 100;
  };
  struct Entry {
    paint::Color color;
    std::optional<float> position;
    std::optional<float> hint;
  };
  std::vector<Entry> entries;
  for (const auto& s : g.stops) {
    if (s.is_hint) {
      if (!entries.empty()) entries.back().hint = fraction(*s.position);
      continue;
    }
    entries.push_back(
        {color_of(s.color), s.position ? std::optional(fraction(*s.position)) : std::nullopt, {}});
  }
  if (entries.empty()) return {};
  if (!entries.front().position) entries.front().position = 0;
  if (!entries.back().position) entries.back().position = 1;
  float highest = *entries.front().position;
  for (auto& e : entries) {
    if (e.position) e.position = highest = std::max(highest, *e.position);
  }
  for (std::size_t i = 0; i < entries.size();) {
    if (entries[i].position) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (!entries[j].position) ++j;
    float from = *entries[i - 1].position, to = *entries[j].position;
    for (std::size_t k = i; k < j; ++k) entries[k].position = from + (to - from) * (k - i + 1) / (j - i + 1);
    i = j;
  }
  std::vector<paint::GradientStop> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    paint::GradientStop stop{*entries[i].position, entries[i].color};
    if (entries[i].hint && i + 1 < entries.size()) {
      stop.hint = std::clamp(*entries[i].hint, *entries[i].position, *entries[i + 1].position);
    }
    out.push_back(stop);
  }
  return out;
}

// Stops mixed in `space` (CSS Images 4 §3.1) as the sRGB ones paint mixes: each span between two stops
// cut into pieces short enough that mixing in sRGB across one strays by less than a level, its hint
// applied on the way.
std::vector<paint::GradientStop> mixed_in(const std::vector<paint::GradientStop>& stops,
                                          css::ColorSpace space, css::HueMethod hue) {
  constexpr int kPieces = 32;
  auto in_space = [space](const paint::Color& c) {
    return css::convert({css::ColorSpace::srgb, {c.r / 255.0, c.g / 255.0, c.b / 255.0}, c.a / 255.0}, space);
  };
  auto to_paint = [](const css::SpaceColor& c) {
    css::SpaceColor rgb = css::convert(c, css::ColorSpace::srgb);
    auto level = [](double v) {
      return static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
    };
    return paint::Color{level(rgb.c[0]), level(rgb.c[1]), level(rgb.c[2]), level(rgb.alpha)};
  };
  std::vector<paint::GradientStop> out;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    out.push_back({stops[i].position, stops[i].color});
    if (i + 1 == stops.size()) break;
    const paint::GradientStop &from = stops[i], &to = stops[i + 1];
    const float span = to.position - from.position;
    if (!(span > 0)) continue;
    const css::SpaceColor a = in_space(from.color), b = in_space(to.color);
    // The hint's place h as a share of the span moves the midpoint: t becomes t^(ln 0.5 / ln h).
    const float h = std::isnan(from.hint) ? 0.5f : (from.hint - from.position) / span;
    for (int k = 1; k < kPieces; ++k) {
      const double t = static_cast<double>(k) / kPieces;
      const double shaped = h <= 0 ? 1 : h >= 1 ? 0 : std::pow(t, std::log(0.5) / std::log(h));
      out.push_back(
          {from.position + span * static_cast<float>(t), to_paint(css::interpolate(a, b, shaped, hue))});
    }
  }
  return out;
}

// The gradient for a tile of w × h px.
paint::Gradient resolve_gradient(const GradientValue& g, float w, float h) {
  paint::Gradient out;
  out.repeating = g.repeating;
  float cx = g.position_x.resolve(w), cy = g.position_y.resolve(h);
  switch (g.kind) {
    case GradientValue::Kind::linear: {
      out.kind = paint::GradientKind::linear;
      float angle = g.angle * kDegree;
      if (g.to_side) {
        // A corner's angle puts the two other corners on the 50% line.
        if (g.to_x != 0 && g.to_y != 0) {
          angle = std::atan2(g.to_x * h, -g.to_y * w);
        } else {
          angle = g.to_x > 0 ? M_PI / 2 : g.to_x < 0 ? 3 * M_PI / 2 : g.to_y < 0 ? 0 : M_PI;
        }
      }
      float sx = std::sin(angle), sy = -std::cos(angle);
      float length = std::abs(w * sx) + std::abs(h * sy);
      out.x0 = w / 2 - sx * length / 2, out.y0 = h / 2 - sy * length / 2;
      out.x1 = w / 2 + sx * length / 2, out.y1 = h / 2 + sy * length / 2;
      out.stops = resolve_stops(g, length);
      break;
    }
    case GradientValue::Kind::radial: {
      out.kind = paint::GradientKind::radial;
      out.cx = cx, out.cy = cy;
      float near_x = std::min(std::abs(cx), std::abs(w - cx)),
            far_x = std::max(std::abs(cx), std::abs(w - cx));
      float near_y = std::min(std::abs(cy), std::abs(h - cy)),
            far_y = std::max(std::abs(cy), std::abs(h - cy));
      float rx = 0, ry = 0;
      if (g.size_x) {
        rx = std::max(0.0f, g.size_x->resolve(w));
        ry = g.circle ? rx : std::max(0.0f, g.size_y->resolve(h));
      } else {
        using E = GradientValue::Extent;
        bool side = g.extent == E::closest_side || g.extent == E::farthest_side;
        bool closest = g.extent == E::closest_side || g.extent == E::closest_corner;
        float sx = closest ? near_x : far_x, sy = closest ? near_y : far_y;
        if (g.circle) {
          rx = ry = side ? (closest ? std::min(sx, sy) : std::max(sx, sy)) : std::hypot(sx, sy);
        } else if (side) {
          rx = sx, ry = sy;
        } else {
          // The ellipse through the corner with the sides' aspect ratio: radii scaled by √2.
          rx = sx * std::sqrt(2.0f), ry = sy * std::sqrt(2.0f);
        }
      }
      out.rx = rx, out.ry = ry;
      out.stops = resolve_stops(g, rx);
      break;
    }
    case GradientValue::Kind::conic:
      out.kind = paint::GradientKind::conic;
      out.cx = cx, out.cy = cy;
      out.start_angle = g.from_angle * kDegree;
      out.stops = resolve_stops(g, 0);
      break;
  }
  if (g.space && *g.space != css::ColorSpace::srgb) out.stops = mixed_in(out.stops, *g.space, g.hue);
  return out;
}

// The tile's size (CSS Backgrounds 3 §3.9, by CSS Images 3 §5.3's default sizing) in a positioning area of
// w × h. A picture may give a width, a height and a ratio, each or none (0); a gradient gives none. What
// the picture doesn't give comes from the ratio, else from the area.
std::pair<float, float> tile_size(const style::BackgroundSize& size, float w, float h, ImageSize natural) {
  const float ratio = natural.ratio;
  using K = style::BackgroundSize::Kind;
  if (size.kind != K::lengths) {
    if (!(ratio > 0)) return {w, h};
    // The largest (contain) or smallest (cover) rectangle of the ratio that fits in or covers the area.
    const bool wide = w / h > ratio;
    const bool by_height = size.kind == K::cover ? !wide : wide;
    return by_height ? std::pair{h * ratio, h} : std::pair{w, w / ratio};
  }
  const bool auto_w = size.width.is_auto(), auto_h = size.height.is_auto();
  if (auto_w && auto_h) {
    if (natural.width > 0 && natural.height > 0) return {natural.width, natural.height};
    if (natural.width > 0) return {natural.width, ratio > 0 ? natural.width / ratio : h};
    if (natural.height > 0) return {ratio > 0 ? natural.height * ratio : w, natural.height};
    if (ratio > 0)
      return tile_size({K::contain, style::Length::make_auto(), style::Length::make_auto()}, w, h, natural);
    return {w, h};
  }
  float tw = auto_w ? 0 : size.width.resolve(w);
  float th = auto_h ? 0 : size.height.resolve(h);
  if (auto_w) tw = ratio > 0 ? th * ratio : natural.width > 0 ? natural.width : w;
  if (auto_h) th = ratio > 0 ? tw / ratio : natural.height > 0 ? natural.height : h;
  return {tw, th};
}

// One axis of a layer's tiles: the first tile's start and size, whether it repeats and the gap.
struct Axis {
  float start = 0, size = 0, gap = 0;
  bool repeat = false;
};

Axis place_axis(BackgroundRepeat repeat, float area_start, float area_size, float tile,
                const style::Length& pos) {
  Axis a{area_start, tile, 0, repeat != BackgroundRepeat::no_repeat};
  if (repeat == BackgroundRepeat::round && tile > 0 && area_size > 0) {
    a.size = area_size / std::max(1.0f, std::round(area_size / tile));
  }
  if (repeat == BackgroundRepeat::space && a.size > 0) {
    float count = std::floor(area_size / a.size);
    if (count >= 2) {
      a.gap = (area_size - count * a.size) / (count - 1);
      return a;
    }
    a.repeat = false;
  }
  a.start = area_start + pos.resolve(area_size - a.size);
  return a;
}

}  // namespace

void add_background_layer(paint::DisplayList& list, const style::BackgroundLayer& layer,
                          const BoxShapes& shapes, const ImageLookup& images) {
  const paint::RoundedRect& positioning = shape_of(shapes, layer.origin);
  const paint::RoundedRect painting = layer.no_clip ? inset_shape({shapes.border_box.rect, {}}, -kNoClipReach,
                                                                  -kNoClipReach, -kNoClipReach, -kNoClipReach)
                                                    : shape_of(shapes, layer.clip);
  const paint::Rect& area = positioning.rect;
  ImageSize natural;
  std::shared_ptr<const paint::Image> picture;
  if (!layer.image.gradient) {
    // A picture that isn't there draws nothing, as in a browser.
    if (images) picture = images(layer.image.url);
    if (!picture) return;
    natural = ImageSize{picture->width, picture->height, picture->aspect_ratio};
    if (!(natural.ratio > 0) && natural.width > 0 && natural.height > 0)
      natural.ratio = natural.width / natural.height;
  }
  auto [tw, th] = tile_size(layer.size, area.width, area.height, natural);
  if (!(tw > 0 && th > 0) || painting.rect.width <= 0 || painting.rect.height <= 0) return;
  Axis x = place_axis(layer.repeat_x, area.x, area.width, tw, layer.position_x);
  Axis y = place_axis(layer.repeat_y, area.y, area.height, th, layer.position_y);
  // A gradient keeps to its rounded area itself; pictures are clipped to it.
  bool clip = layer.image.gradient == std::nullopt;
  if (clip) list.add(paint::PushClip{painting});
  if (layer.image.gradient) {
    paint::FillGradient fill;
    fill.area = painting.rect;
    fill.radii = painting.radii;
    fill.tile = {x.start, y.start, x.size, y.size};
    fill.repeat_x = x.repeat, fill.repeat_y = y.repeat;
    fill.gap_x = x.gap, fill.gap_y = y.gap;
    fill.gradient = resolve_gradient(*layer.image.gradient, x.size, y.size);
    if (!fill.gradient.stops.empty()) list.add(std::move(fill));
  } else {
    // Tiles one by one, from the first one at or before the painting area's start.
    auto tiles = [](const Axis& a, float from, float to) {
      std::vector<float> starts;
      if (!a.repeat) return std::vector<float>{a.start};
      float step = a.size + a.gap;
      float first = a.start - std::ceil((a.start - from) / step) * step;
      for (float s = first; s < to && starts.size() <= kMaxImageTiles; s += step) starts.push_back(s);
      return starts;
    };
    const paint::Rect& p = painting.rect;
    auto xs = tiles(x, p.x, p.x + p.width), ys = tiles(y, p.y, p.y + p.height);
    if (xs.size() * ys.size() <= static_cast<std::size_t>(kMaxImageTiles)) {
      for (float ty : ys) {
        for (float tx : xs) list.add(paint::DrawImage{{tx, ty, x.size, y.size}, picture});
      }
    }
  }
  if (clip) list.add(paint::PopClip{});
}

namespace {

void add_box_shadows(paint::DisplayList& list, const std::vector<style::ShadowValue>& shadows,
                     const BoxShapes& shapes, bool inset) {
  // The first shadow is on top: paint from the last.
  for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
    if (it->inset != inset || it->color.a == 0) continue;
    list.add(paint::DrawBoxShadow{shapes.border_box, shapes.padding_box, it->offset_x, it->offset_y, it->blur,
                                  it->spread, color_of(it->color), inset});
  }
}

paint::Matrix function_matrix(const style::TransformFunction& f, float w, float h) {
  using K = style::TransformFunction::Kind;
  const float* v = f.values;
  switch (f.kind) {
    case K::translate:
      return {1, 0, 0, 1, f.x.resolve(w), f.y.resolve(h)};
    case K::scale:
      return {v[0], 0, 0, v[1], 0, 0};
    case K::rotate: {
      float c = std::cos(v[0] * kDegree), s = std::sin(v[0] * kDegree);
      return {c, s, -s, c, 0, 0};
    }
    case K::skew:
      return {1, std::tan(v[1] * kDegree), std::tan(v[0] * kDegree), 1, 0, 0};
    case K::matrix:
      return {v[0], v[1], v[2], v[3], v[4], v[5]};
    case K::rotate3d:
    case K::matrix3d:
    case K::perspective:
      break;  // a list holding these is drawn through its 4×4 matrices
  }
  return {};
}

paint::FilterOp::Kind filter_op_kind(css::FilterFunction::Kind kind) {
  switch (kind) {
#define HTMLDRAW_FILTER_OP(name)        \
  case css::FilterFunction::Kind::name: \
    return paint::FilterOp::Kind::name;
    HTMLDRAW_FILTER_FUNCTIONS(HTMLDRAW_FILTER_OP)
#undef HTMLDRAW_FILTER_OP
  }
  return paint::FilterOp::Kind::blur;
}

std::vector<paint::FilterOp> filter_ops(const css::FilterList& list, const style::ValueContext& context) {
  auto filters = style::filter_values(list, context);
  if (filters.size() > kMaxFilters) filters.resize(kMaxFilters);
  std::vector<paint::FilterOp> ops;
  for (const auto& f : filters) {
    paint::FilterOp op;
    op.kind = filter_op_kind(f.kind);
    op.amount = f.amount;
    if (f.kind == style::FilterValue::Kind::drop_shadow) {
      // Unlike a box shadow's, a drop shadow's blur length is the Gaussian's deviation itself.
      op.amount = f.shadow.blur;
      op.offset_x = f.shadow.offset_x, op.offset_y = f.shadow.offset_y;
      op.color = color_of(f.shadow.color);
    }
    ops.push_back(op);
  }
  return ops;
}

float cut(float v, float limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0; }

// A list with a 3D function: origin · functions · origin⁻¹, seen through the parent's perspective, then
// flattened onto the plane it is drawn in.
BoxTransform flat_transform(const std::vector<style::TransformFunction>& functions,
                            const paint::Rect& border_box, std::array<float, 3> origin,
                            const Perspective& parent) {
  Matrix4 m = translation(origin[0], origin[1], origin[2]);
  for (const auto& f : functions) m = m * matrix4_of(f, border_box.width, border_box.height);
  m = m * translation(-origin[0], -origin[1], -origin[2]);
  if (parent.distance > 0) m = perspective_matrix(parent.distance, parent.x, parent.y) * m;
  return {flatten(m), back_facing(m)};
}

}  // namespace

BoxShapes snapped(const BoxShapes& box) {
  return {snapped(box.border_box), snapped(box.padding_box), snapped(box.content_box), box.margin_box};
}

paint::BorderStyle paint_border_style(style::BorderStyle s) {
  using B = paint::BorderStyle;
  // In the keyword table's order; hidden draws nothing, as none.
  constexpr B kStyles[] = {B::none,    B::none,   B::solid, B::dashed, B::dotted,
                           B::double_, B::groove, B::ridge, B::inset,  B::outset};
  static_assert(std::size(kStyles) == std::size(css::keyword::BorderStyle_texts));
  return kStyles[static_cast<std::size_t>(s)];
}

paint::BlendMode paint_blend_mode(css::keyword::BlendMode mode) {
  // The same modes in the same order.
  static_assert(std::size(css::keyword::BlendMode_texts) ==
                static_cast<std::size_t>(paint::BlendMode::plus_lighter) + 1);
  return static_cast<paint::BlendMode>(mode);
}

style::ValueContext value_context(const style::ComputedStyle& style, float root_font_size,
                                  const Viewport& viewport) {
  return {{style.font_size, root_font_size, static_cast<double>(viewport.width),
           static_cast<double>(viewport.height)},
          style.color,
          style.dark_scheme};
}

paint::RoundedRect inset_shape(const paint::RoundedRect& shape, float top, float right, float bottom,
                               float left) {
  paint::RoundedRect out = shape;
  out.rect.x += left;
  out.rect.y += top;
  out.rect.width = std::max(0.0f, out.rect.width - left - right);
  out.rect.height = std::max(0.0f, out.rect.height - top - bottom);
  auto shrink = [](paint::CornerRadius& r, float dx, float dy) {
    r.x = std::max(0.0f, r.x - dx);
    r.y = std::max(0.0f, r.y - dy);
  };
  shrink(out.radii.top_left, left, top);
  shrink(out.radii.top_right, right, top);
  shrink(out.radii.bottom_right, right, bottom);
  shrink(out.radii.bottom_left, left, bottom);
  return out;
}

void add_background(paint::DisplayList& list, const style::ComputedStyle& style, const BoxShapes& box,
                    const style::ValueContext& context, bool with_color, const ImageLookup& images) {
  const BoxShapes& shapes = box;  // shadows keep the box's own edges
  const BoxShapes fill = snapped(box);
  std::vector<style::ShadowValue> shadows;
  if (!style.box_shadow.shadows.empty()) shadows = style::shadow_values(style.box_shadow, context);
  if (shadows.size() > kMaxShadows) shadows.resize(kMaxShadows);
  add_box_shadows(list, shadows, shapes, false);
  std::vector<style::BackgroundLayer> layers;
  if (!style.background_image.layers.empty()) layers = style::background_layers(style, context);
  if (layers.size() > kMaxLayers) layers.resize(kMaxLayers);  // the top ones are kept
  // Layers that blend do so with the layers and colour beneath them only: the background is then a
  // group of its own.
  const auto& modes = style.background_blend_mode.modes;
  auto mode_of = [&](std::size_t layer) {
    return modes.empty() ? paint::BlendMode::normal : paint_blend_mode(modes[layer % modes.size()]);
  };
  bool blended = false;
  for (std::size_t i = 0; i < layers.size(); ++i) blended = blended || mode_of(i) != paint::BlendMode::normal;
  if (blended) list.add(paint::PushOpacity{});
  if (with_color && !style.background_color.is_transparent()) {
    // The colour is clipped as the bottom layer is.
    const paint::RoundedRect& shape = shape_of(fill, style::background_color_clip(style));
    if (rounded(shape)) {
      list.add(paint::FillRoundedRect{shape, color_of(style.background_color)});
    } else {
      list.add(paint::FillRect{shape.rect, color_of(style.background_color)});
    }
  }
  for (std::size_t i = layers.size(); i-- > 0;) {
    if (layers[i].image.is_none()) continue;
    paint::BlendMode mode = mode_of(i);
    if (mode != paint::BlendMode::normal) list.add(paint::PushOpacity{1, mode});
    add_background_layer(list, layers[i], fill, images);
    if (mode != paint::BlendMode::normal) list.add(paint::PopOpacity{});
  }
  if (blended) list.add(paint::PopOpacity{});
  add_box_shadows(list, shadows, shapes, true);
}

void add_text_shadows(paint::DisplayList& list, const style::ComputedStyle& style, const paint::GlyphRun& run,
                      const style::ValueContext& context) {
  if (style.text_shadow.shadows.empty()) return;
  auto shadows = style::shadow_values(style.text_shadow, context);
  if (shadows.size() > kMaxShadows) shadows.resize(kMaxShadows);
  for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
    if (it->color.a == 0) continue;
    paint::GlyphRun shadow = run;
    shadow.color = color_of(it->color);
    for (auto& g : shadow.glyphs) g.x += it->offset_x, g.y += it->offset_y;
    if (it->blur > 0) {
      list.add(paint::DrawBlurredGlyphs{std::move(shadow), it->blur});
    } else {
      list.add(std::move(shadow));
    }
  }
}

paint::Matrix multiply(const paint::Matrix& m, const paint::Matrix& n) {
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

Perspective box_perspective(const style::ComputedStyle& style, const paint::Rect& border_box,
                            const style::ValueContext& context) {
  if (!(style.perspective > 0)) return {};
  style::PositionValue at = style::position_value(style.perspective_origin, context);
  return {style.perspective, border_box.x + at.x.resolve(border_box.width),
          border_box.y + at.y.resolve(border_box.height)};
}

std::optional<BoxTransform> box_transform(const style::ComputedStyle& style, const paint::Rect& border_box,
                                          const style::ValueContext& context, const Perspective& parent) {
  if (style.transform.functions.empty()) return std::nullopt;
  auto functions = style::transform_functions(style.transform, context);
  if (functions.empty()) return std::nullopt;
  auto origin = style::transform_origin_value(style.transform_origin, context);
  float ox = border_box.x + origin.x.resolve(border_box.width);
  float oy = border_box.y + origin.y.resolve(border_box.height);
  if (std::any_of(functions.begin(), functions.end(), [](const auto& f) { return is_3d(f); }))
    return flat_transform(functions, border_box, {ox, oy, origin.z}, parent);
  paint::Matrix m;
  for (const auto& f : functions) m = multiply(m, function_matrix(f, border_box.width, border_box.height));
  for (float* v : {&m.a, &m.b, &m.c, &m.d}) *v = cut(*v, kMaxScale);
  for (float* v : {&m.e, &m.f}) *v = cut(*v, kMaxTranslate);
  return BoxTransform{
      {multiply(multiply(paint::Matrix{1, 0, 0, 1, ox, oy}, m), paint::Matrix{1, 0, 0, 1, -ox, -oy})}};
}

namespace {

// clip-path's shape in the border box (CSS Shapes 1 §3.1): percentages of its width and height, a
// circle's of their mean square, its sides the ones closest-side and farthest-side measure to.
paint::DisplayItem clip_path_shape(const css::ClipPath& shape, const BoxShapes& shapes,
                                   const style::ValueContext& context) {
  using K = css::ClipPath::Kind;
  using B = css::ClipPath::Box;
  const paint::RoundedRect reference = shape.box == B::padding   ? shapes.padding_box
                                       : shape.box == B::content ? shapes.content_box
                                       : shape.box == B::margin  ? paint::RoundedRect{shapes.margin_box, {}}
                                                                 : shapes.border_box;
  if (shape.kind == K::box) return paint::PushClip{reference};
  const paint::Rect& box = reference.rect;
  auto length = [&](const css::Numeric& n, float basis) {
    return style::internal::length_value(n, context).resolve(basis);
  };
  const float w = box.width, h = box.height;
  paint::PushClip clip{};
  if (shape.kind == K::rect) {
    // Offsets from the top-left corner; an auto side is the border box's own.
    const auto& v = shape.lengths;
    auto side = [&](int i, float basis, float automatic) {
      return shape.autos & (1u << i) ? automatic : length(v[i], basis);
    };
    const float top = side(0, h, 0), right = side(1, w, w), bottom = side(2, h, h), left = side(3, w, 0);
    clip.shape = {{box.x + left, box.y + top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)},
                  {}};
    return clip;
  }
  if (shape.kind == K::inset) {
    const auto& v = shape.lengths;
    float top = length(v[0], h), right = length(v[1], w), bottom = length(v[2], h), left = length(v[3], w);
    clip.shape = inset_shape({box, {}}, top, right, bottom, left);
    if (v.size() == 8) {
      auto corner = [&](const css::Numeric& r) { return paint::CornerRadius{length(r, w), length(r, h)}; };
      clip.shape.radii = {corner(v[4]), corner(v[5]), corner(v[6]), corner(v[7])};
    }
    return clip;
  }
  if (shape.kind == K::path) {
    paint::PushClipPolygon path{shape.points, shape.even_odd, shape.starts};
    for (std::size_t i = 0; i + 1 < path.points.size(); i += 2)
      path.points[i] += box.x, path.points[i + 1] += box.y;
    return path;
  }
  if (shape.kind == K::polygon) {
    paint::PushClipPolygon polygon{{}, shape.even_odd, {}};
    for (std::size_t i = 0; i + 1 < shape.lengths.size(); i += 2) {
      polygon.points.push_back(box.x + length(shape.lengths[i], w));
      polygon.points.push_back(box.y + length(shape.lengths[i + 1], h));
    }
    return polygon;
  }
  style::PositionValue at = style::position_value(shape.at, context);
  const float cx = at.x.resolve(w), cy = at.y.resolve(h);
  auto radius = [&](const css::ShapeRadius& r, float near, float far, float basis) {
    using R = css::ShapeRadius::Kind;
    return r.kind == R::closest_side ? near : r.kind == R::farthest_side ? far : length(r.length, basis);
  };
  const float near_x = std::min(std::abs(cx), std::abs(w - cx)),
              far_x = std::max(std::abs(cx), std::abs(w - cx));
  const float near_y = std::min(std::abs(cy), std::abs(h - cy)),
              far_y = std::max(std::abs(cy), std::abs(h - cy));
  float rx = 0, ry = 0;
  if (shape.kind == K::circle) {
    rx = ry = radius(shape.radius_x, std::min(near_x, near_y), std::max(far_x, far_y),
                     std::sqrt((w * w + h * h) / 2));
  } else {
    rx = radius(shape.radius_x, near_x, far_x, w);
    ry = radius(shape.radius_y, near_y, far_y, h);
  }
  rx = std::max(0.0f, rx), ry = std::max(0.0f, ry);
  const paint::CornerRadius r{rx, ry};
  clip.shape = {{box.x + cx - rx, box.y + cy - ry, 2 * rx, 2 * ry}, {r, r, r, r}};
  return clip;
}

}  // namespace

bool transforms_content_box(const style::ComputedStyle& style) {
  using B = css::keyword::TransformBox;
  return style.transform_box == B::content_box || style.transform_box == B::fill_box;
}

EffectGroups push_effect_groups(paint::DisplayList& list, const style::ComputedStyle& style,
                                const BoxShapes& shapes, const style::ValueContext& context,
                                const Perspective& parent, std::optional<paint::PushMask> mask) {
  EffectGroups groups;
  const paint::Rect& border_box = shapes.border_box.rect;
  const paint::Rect& reference = transforms_content_box(style) ? shapes.content_box.rect : border_box;
  if (auto t = box_transform(style, reference, context, parent)) {
    if (t->back_facing && style.backface_visibility == css::keyword::BackfaceVisibility::hidden) {
      groups.hidden = true;
      return groups;
    }
    list.add(t->push);
    groups.transform = true;
  }
  // Clipped after the filter has drawn, so inside the transform and outside the filter.
  if (style.clip_path.kind != css::ClipPath::Kind::none) {
    list.items.push_back(clip_path_shape(style.clip_path, shapes, context));
    ++groups.clip;
  }
  if (clips_rect(style)) {
    list.items.push_back(clip_path_shape(style.clip, shapes, context));
    ++groups.clip;
  }
  // Masked after the filter and the fade, as clipped.
  if (mask) {
    list.add(std::move(*mask));
    groups.mask = true;
  }
  return groups;
}

std::optional<paint::PushFilter> filter_group(const style::ComputedStyle& style,
                                              const style::ValueContext& context) {
  if (style.filter.functions.empty()) return std::nullopt;
  paint::PushFilter push{filter_ops(style.filter, context)};
  if (push.ops.empty()) return std::nullopt;
  return push;
}

void add_outline(paint::DisplayList& list, const style::ComputedStyle& style,
                 const paint::RoundedRect& border_box) {
  const style::BorderSide& o = style.outline;
  if (o.style == style::BorderStyle::none || o.style == style::BorderStyle::hidden || !(o.width > 0) ||
      o.color.a == 0) {
    return;
  }
  float out = cut(style.outline_offset, kMaxTranslate) + o.width;
  paint::RoundedRect shape = inset_shape(border_box, -out, -out, -out, -out);
  // A square corner stays square; a round one grows with the outline.
  auto grow = [out](const paint::CornerRadius& r) {
    return r.x > 0 && r.y > 0 ? paint::CornerRadius{std::max(0.0f, r.x + out), std::max(0.0f, r.y + out)}
                              : paint::CornerRadius{};
  };
  const paint::CornerRadii& r = border_box.radii;
  shape.radii = {grow(r.top_left), grow(r.top_right), grow(r.bottom_right), grow(r.bottom_left)};
  if (shape.rect.width <= 0 || shape.rect.height <= 0) return;
  const paint::BorderSide side{o.width, paint_border_style(o.style), color_of(o.color)};
  list.add(paint::DrawBorder{shape, side, side, side, side});
}

void add_backdrop(paint::DisplayList& list, const style::ComputedStyle& style,
                  const paint::RoundedRect& border_box, const style::ValueContext& context, int skip) {
  if (style.backdrop_filter.functions.empty()) return;
  paint::DrawBackdrop backdrop{border_box, filter_ops(style.backdrop_filter, context),
                               static_cast<std::uint8_t>(std::clamp(skip, 0, 255))};
  if (!backdrop.ops.empty()) list.add(std::move(backdrop));
}

void pop_effect_groups(paint::DisplayList& list, const EffectGroups& groups) {
  if (groups.mask) list.add(paint::PopMask{});
  for (int i = 0; i < groups.clip; ++i) list.add(paint::PopClip{});
  if (groups.transform) list.add(paint::PopTransform{});
}

}  // namespace htmldraw::page
