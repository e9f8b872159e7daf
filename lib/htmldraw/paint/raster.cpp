// Rasterising a display list with cairo, then turning cairo's premultiplied native-endian ARGB32
// into straight RGBA bytes.
#include "htmldraw/paint/raster.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>

#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/image_draw.h"
#include "htmldraw/paint/known_clip.h"
#include "htmldraw/paint/painter.h"
#include "htmldraw/paint/shapes.h"
#include "htmldraw/paint/straight_fill.h"
#include "htmldraw/paint/vector_clones.h"

namespace htmldraw::paint {
namespace {

using internal::add_rounded_rect;
using internal::MappedRecord;
using internal::set_color;

enum class Group { clip, opacity, transform, filter, mask, layer };

// Flattened transforms nested deeper than this share their parent's layer: each layer can be as large
// as four canvases.
constexpr std::size_t kMaxLayers = 4;

cairo_operator_t blend_operator(BlendMode mode) {
  constexpr cairo_operator_t kOperators[] = {CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,
                                             CAIRO_OPERATOR_SCREEN,      CAIRO_OPERATOR_OVERLAY,
                                             CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
                                             CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
                                             CAIRO_OPERATOR_HARD_LIGHT,  CAIRO_OPERATOR_SOFT_LIGHT,
                                             CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
                                             CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION,
                                             CAIRO_OPERATOR_HSL_COLOR,   CAIRO_OPERATOR_HSL_LUMINOSITY,
                                             CAIRO_OPERATOR_ADD};
  static_assert(std::size(kOperators) == static_cast<std::size_t>(BlendMode::plus_lighter) + 1);
  auto i = static_cast<std::size_t>(mode);
  return i < std::size(kOperators) ? kOperators[i] : CAIRO_OPERATOR_OVER;
}

struct Painter {
  cairo_t* cr;
  std::int64_t canvas_pixels;
  std::span<const DisplayItem> items;
  RasterCache* cache = nullptr;
  std::size_t index = 0;  // of the item being drawn
  struct Open {
    Group kind;
    float opacity;
    bool bounded;                      // a clip to the group's bounds was pushed with it
    cairo_surface_t* under = nullptr;  // opacity and filter groups: the target they were pushed on
    BlendMode blend = BlendMode::normal;
    bool grown = false;  // a filter group drawn on a surface of its own (see push_grown_filter)
  };
  std::vector<Open> open;                      // pushes not yet popped
  std::vector<std::vector<FilterOp>> filters;  // the open filter groups' operations
  std::vector<const PushMask*> masks;          // the open mask groups' records
  // The open flattened transforms: each draws into a layer of its own through its own context.
  struct Layer {
    cairo_t* outer;  // the context drawn on before
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface;
    double x0, y0;  // where the layer's pixel (0, 0) lies in the plane it is drawn in
    double scale;   // layer px per px of that plane
    PushTransform map;
  };
  std::vector<Layer> layers;
  // The open filter groups that reach past the clip: each draws through its own context.
  struct Grown {
    cairo_t* outer;
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface;
    int left, top;  // the surface's pixel (0, 0) in the device space of `outer`
  };
  std::vector<Grown> grown;
  // The clips set on the context since painting began (or it was made), innermost last: never empty.
  // Glyph runs read them all, box fills the innermost's clear area.
  std::vector<internal::KnownClip> clips;
  internal::ShapeCoverage shapes;

  // A clip whose outline isn't kept, set with the innermost push.
  void unknown_clip(internal::ClearArea clear = {}) {
    clips.push_back({.depth = open.size(), .kind = internal::KnownClip::Kind::unknown, .clear = clear});
  }

  // A list cut short (its deadline passed) leaves layers open: their contexts are released here.
  ~Painter() {
    for (; !open.empty(); open.pop_back()) {
      if (open.back().kind == Group::layer) {
        cairo_destroy(cr);
        cr = layers.back().outer;
        layers.pop_back();
      } else if (open.back().grown) {
        cairo_destroy(cr);
        cr = grown.back().outer;
        grown.pop_back();
      }
    }
  }

  void operator()(const FillRect& item) {
    auto rect = internal::drawable(item.rect);
    if (item.color.a == 0 || !rect) return;
    if (internal::fill_straight(cr, {*rect, {}}, item.color, clips.back().clear, shapes)) return;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
    set_color(cr, item.color);
    cairo_fill(cr);
  }

  void operator()(const FillRoundedRect& item) {
    auto shape = internal::drawable(item.shape);
    if (item.color.a == 0 || !shape) return;
    if (internal::fill_straight(cr, *shape, item.color, clips.back().clear, shapes)) return;
    cairo_new_path(cr);
    add_rounded_rect(cr, *shape);
    set_color(cr, item.color);
    cairo_fill(cr);
  }

  void operator()(const DrawBorder& item) { internal::draw_border(cr, item); }
  void operator()(const DrawUnionOutline& item) { internal::draw_union_outline(cr, item); }

  void operator()(const GlyphRun& item) { internal::show_glyphs(cr, item, nullptr, clips); }

  void operator()(const PushClip& item) {
    cairo_save(cr);
    cairo_new_path(cr);
    auto shape = internal::drawable(item.shape);
    add_rounded_rect(cr, shape ? *shape : RoundedRect{});  // a clip that can't be read hides all
    cairo_clip(cr);
    open.push_back({Group::clip, 1, false});
    internal::KnownClip clip =
        internal::rounded_clip(cr, shape ? *shape : RoundedRect{}, open.size(), clips.back());
    // What it hides of glyph runs isn't followed; for fills it lets nothing through.
    if (!shape) clip.kind = internal::KnownClip::Kind::unknown;
    clips.push_back(clip);
  }

  void operator()(const PushClipPolygon& item) {
    cairo_save(cr);
    cairo_new_path(cr);
    std::size_t next_start = 0;
    for (std::size_t i = 0; i + 1 < item.points.size(); i += 2) {
      if (next_start < item.starts.size() && item.starts[next_start] == i / 2) {
        cairo_close_path(cr);
        cairo_new_sub_path(cr);
        ++next_start;
      }
      auto coordinate = [](float v) {
        return std::isnan(v) ? 0 : std::clamp(v, -internal::max_length, internal::max_length);
      };
      cairo_line_to(cr, coordinate(item.points[i]), coordinate(item.points[i + 1]));
    }
    cairo_close_path(cr);  // fewer than three points: an empty path, which hides all
    cairo_set_fill_rule(cr, item.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    open.push_back({Group::clip, 1, false});
    unknown_clip();
  }

  void operator()(const PopClip&) { pop(Group::clip); }

  void operator()(const PushOpacity& item) {
    bool bounded = clip_to_group(0);
    cairo_surface_t* under = cairo_get_group_target(cr);
    cairo_push_group(cr);
    open.push_back({Group::opacity, std::isnan(item.opacity) ? 1 : std::clamp(item.opacity, 0.0f, 1.0f),
                    bounded, under, item.blend});
  }

  // A group's layer is as large as the clip: cut it to what the group draws, grown by `reach`. The clip
  // is kept for the group the caller opens next.
  bool clip_to_group(float reach) {
    auto bounds = internal::group_bounds(items, index);
    if (!bounds) return false;
    cairo_save(cr);
    cairo_new_path(cr);
    double x0 = bounds->x - reach - 1, y0 = bounds->y - reach - 1;
    double x1 = bounds->x + bounds->width + reach + 1, y1 = bounds->y + bounds->height + reach + 1;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy == 0 && m.yx == 0) {
      // Axis-aligned: whole device pixels keep cairo's clip a plain rectangle.
      cairo_user_to_device(cr, &x0, &y0);
      cairo_user_to_device(cr, &x1, &y1);
      cairo_identity_matrix(cr);
      double l = std::floor(std::min(x0, x1)), t = std::floor(std::min(y0, y1));
      double r = std::ceil(std::max(x0, x1)), b = std::ceil(std::max(y0, y1));
      cairo_rectangle(cr, l, t, r - l, b - t);
      cairo_set_matrix(cr, &m);
      clips.push_back(internal::pixel_clip({std::lround(l), std::lround(t), std::lround(r), std::lround(b)},
                                           open.size() + 1, clips.back()));
    } else {
      cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      clips.push_back({.depth = open.size() + 1, .kind = internal::KnownClip::Kind::unknown});
    }
    cairo_clip(cr);
    return true;
  }

  void operator()(const PopOpacity&) { pop(Group::opacity); }

  void operator()(const DrawImage& item) {
    if (item.image) internal::draw_image(cr, *item.image, item.rect, cache);
  }

  void operator()(const FillGradient& item) { internal::fill_gradient(cr, item, canvas_pixels, cache); }
  void operator()(const DrawBoxShadow& item) { internal::draw_box_shadow(cr, item, cache); }
  void operator()(const DrawBlurredGlyphs& item) { internal::draw_blurred_glyphs(cr, item, cache); }

  void operator()(const DrawDecoration& item) { internal::draw_decoration(cr, item); }
  void operator()(const StrokeGlyphs& item) { internal::stroke_glyphs(cr, item); }
  void operator()(const FillThroughGlyphs& item) {
    auto bounds = internal::record_bounds(items[index]);
    if (!item.content || !bounds || bounds->width <= 0) return;
    // The background is drawn into a layer only as large as the glyphs, then painted through them.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, std::floor(bounds->x), std::floor(bounds->y), std::ceil(bounds->width) + 1,
                    std::ceil(bounds->height) + 1);
    cairo_clip(cr);
    cairo_push_group(cr);
    auto painted = internal::paint_list(cr, *item.content, canvas_pixels, std::nullopt, cache);
    cairo_pattern_t* layer = cairo_pop_group(cr);
    if (painted) {
      for (const GlyphRun& run : item.mask) internal::show_glyphs(cr, run, layer);
    }
    cairo_pattern_destroy(layer);
    cairo_restore(cr);
  }

  void operator()(const PushTransform& item) {
    if (item.flattened && layers.size() < kMaxLayers) {
      push_layer(item);
      return;
    }
    if (item.flattened) {
      // Nested too deep for a layer each: drawn through the map as it stands at the plane's origin.
      const Matrix& m = item.matrix;
      const float i = item.i;
      (*this)(i > 0 ? PushTransform{{m.a / i, m.b / i, m.c / i, m.d / i, m.e / i, m.f / i}}
                    : PushTransform{{0, 0, 0, 0, 0, 0}});  // behind the viewer: nothing
      return;
    }
    cairo_save(cr);
    cairo_matrix_t m{item.matrix.a, item.matrix.b, item.matrix.c,
                     item.matrix.d, item.matrix.e, item.matrix.f};
    // A map that can't be inverted (or isn't a number) flattens what it holds to nothing.
    bool usable = true;
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
      usable = usable && std::abs(v) < internal::max_length;
    cairo_matrix_t check = m;
    usable = usable && cairo_matrix_invert(&check) == CAIRO_STATUS_SUCCESS;
    if (usable) {
      cairo_transform(cr, &m);
    } else {
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_clip(cr);
    }
    open.push_back({Group::transform, 1, false});
    if (!usable) unknown_clip({true, {}});  // hides all
  }

  void operator()(const PopTransform&) {
    pop(!open.empty() && open.back().kind == Group::layer ? Group::layer : Group::transform);
  }

  // The group is drawn over what it draws (a transform inside: the canvas and half of it again each way),
  // as finely as the map magnifies it at its corners (1 to 4 whole layer px per px), then mapped onto the
  // target when it closes.
  void push_layer(const PushTransform& item) {
    cairo_surface_t* target = cairo_get_target(layers.empty() ? cr : layers.front().outer);
    const double w = std::max(1, cairo_image_surface_get_width(target));
    const double h = std::max(1, cairo_image_surface_get_height(target));
    double x0 = -w / 2, y0 = -h / 2, x1 = 1.5 * w, y1 = 1.5 * h;
    if (auto bounds = internal::group_bounds(items, index)) {
      x0 = std::max(x0, std::floor(double{bounds->x}) - 1),
      y0 = std::max(y0, std::floor(double{bounds->y}) - 1);
      x1 = std::min(x1, std::ceil(double{bounds->x} + bounds->width) + 1);
      y1 = std::min(y1, std::ceil(double{bounds->y} + bounds->height) + 1);
    }
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double scale = internal::projected_scale(ctm, item,
                                             {static_cast<float>(x0), static_cast<float>(y0),
                                              static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)});
    // No more layer px than four canvases hold.
    scale = std::min(scale, std::sqrt(4 * w * h / std::max(1.0, (x1 - x0) * (y1 - y0))));
    // Whole layer px per px: the edges of backgrounds, snapped to whole px, stay on the layer's pixels.
    scale = std::max(std::floor(scale), 1.0);
    const int width = std::max(1, static_cast<int>(std::ceil((x1 - x0) * scale)));
    const int height = std::max(1, static_cast<int>(std::ceil((y1 - y0) * scale)));
    Layer layer{cr,
                std::unique_ptr<cairo_surface_t, CairoDeleter>(
                    cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
                x0,
                y0,
                scale,
                item};
    cr = cairo_create(layer.surface.get());
    internal::set_font_options(cr);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -x0, -y0);
    layers.push_back(std::move(layer));
    open.push_back({Group::layer, 1, false});
    clips.push_back({.depth = open.size(), .kind = internal::KnownClip::Kind::fresh});
  }

  void operator()(const PushFilter& item) {
    if (push_grown_filter(item)) return;
    bool bounded = clip_to_group(internal::filter_reach(item.ops));
    cairo_surface_t* under = cairo_get_group_target(cr);
    cairo_push_group(cr);
    filters.push_back(item.ops);
    open.push_back({Group::filter, 1, bounded, under});
  }

  void operator()(const PopFilter&) { pop(Group::filter); }

  // cairo's groups end at the clip, so what a filter spreads from beyond it (a blurred blob half off
  // the canvas) would come from transparency. A group that reaches past the clip is drawn unclipped on
  // a surface of its own over what it draws, grown by the filter's reach and cut to the clip grown as
  // much; the clip applies when it is painted back. A group wholly inside keeps cairo's own.
  bool push_grown_filter(const PushFilter& item) {
    auto bounds = internal::group_bounds(items, index);
    if (!bounds || bounds->width <= 0 || bounds->height <= 0) return false;
    const double reach = internal::filter_reach(item.ops) + 1;
    const auto group =
        internal::device_bounds(cr, bounds->x - reach, bounds->y - reach, bounds->x + bounds->width + reach,
                                bounds->y + bounds->height + reach);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const auto clip = internal::device_bounds(cr, cx0, cy0, cx1, cy1);
    if (group[0] >= clip[0] && group[1] >= clip[1] && group[2] <= clip[2] && group[3] <= clip[3])
      return false;
    const auto reached = internal::device_bounds(cr, cx0 - reach, cy0 - reach, cx1 + reach, cy1 + reach);
    const double l = std::floor(std::max(group[0], reached[0])),
                 t = std::floor(std::max(group[1], reached[1]));
    const double r = std::ceil(std::min(group[2], reached[2])), b = std::ceil(std::min(group[3], reached[3]));
    // Nothing to draw, or more than four canvases: cairo's own group.
    if (!(r > l && b > t) || (r - l) * (b - t) > 4.0 * static_cast<double>(canvas_pixels)) return false;
    Grown layer{cr,
                std::unique_ptr<cairo_surface_t, CairoDeleter>(cairo_image_surface_create(
                    CAIRO_FORMAT_ARGB32, static_cast<int>(r - l), static_cast<int>(b - t))),
                static_cast<int>(l), static_cast<int>(t)};
    if (cairo_surface_status(layer.surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    // The surface shares the outer device space, so backdrops inside read the right pixels.
    cairo_surface_set_device_offset(layer.surface.get(), -l, -t);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_surface_t* under = cairo_get_group_target(cr);
    cr = cairo_create(layer.surface.get());
    internal::set_font_options(cr);
    cairo_set_matrix(cr, &m);
    grown.push_back(std::move(layer));
    filters.push_back(item.ops);
    open.push_back({Group::filter, 1, false, under, BlendMode::normal, true});
    clips.push_back({.depth = open.size(), .kind = internal::KnownClip::Kind::fresh});
    return true;
  }

  void pop_grown_filter() {
    Grown layer = std::move(grown.back());
    grown.pop_back();
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_destroy(cr);
    cr = layer.outer;
    cairo_surface_set_device_offset(layer.surface.get(), 0, 0);
    internal::apply_filters(layer.surface.get(), filters.back(), ctm);
    filters.pop_back();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, layer.surface.get(), layer.left, layer.top);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  void operator()(const PushMask& item) {
    bool bounded = clip_to_group(0);
    cairo_surface_t* under = cairo_get_group_target(cr);
    cairo_push_group(cr);
    masks.push_back(&item);
    open.push_back({Group::mask, 1, bounded, under});
  }

  void operator()(const PopMask&) { pop(Group::mask); }

  void operator()(const DrawBackdrop& item) {
    cairo_surface_t* source = cairo_get_group_target(cr);
    int skip = item.skip;
    for (auto it = open.rbegin(); it != open.rend() && skip > 0; ++it) {
      if (it->under) source = it->under, --skip;
    }
    internal::draw_backdrop(cr, source, item);
  }

  // A pop that doesn't close the innermost push is ignored, so a faulty list can't unbalance
  // cairo's own stack.
  void pop(Group kind) {
    if (open.empty() || open.back().kind != kind) return;
    close_innermost();
  }

  void close_innermost() {
    auto [kind, opacity, bounded, under, blend, grown_filter] = open.back();
    open.pop_back();
    while (clips.back().depth > open.size()) clips.pop_back();
    if (grown_filter) {
      pop_grown_filter();
    } else if (kind == Group::clip || kind == Group::transform) {
      cairo_restore(cr);
    } else if (kind == Group::layer) {
      Layer layer = std::move(layers.back());
      layers.pop_back();
      cairo_destroy(cr);
      cr = layer.outer;
      internal::draw_projected(cr, layer.surface.get(), layer.x0, layer.y0, layer.scale, layer.map);
    } else if (kind == Group::filter) {
      cairo_pattern_t* group = cairo_pop_group(cr);
      cairo_surface_t* surface = nullptr;
      if (cairo_pattern_get_surface(group, &surface) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        internal::apply_filters(surface, filters.back(), ctm);
      }
      filters.pop_back();
      cairo_set_source(cr, group);
      cairo_paint(cr);
      cairo_pattern_destroy(group);
    } else if (kind == Group::mask) {
      cairo_pattern_t* group = cairo_pop_group(cr);
      internal::paint_masked(cr, group, *masks.back(), canvas_pixels, cache);
      masks.pop_back();
      cairo_pattern_destroy(group);
    } else {
      cairo_pop_group_to_source(cr);
      cairo_set_operator(cr, blend_operator(blend));
      cairo_paint_with_alpha(cr, opacity);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    if (bounded) cairo_restore(cr);
  }
};

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

// One pixel: cairo's premultiplied ARGB32 word to straight R, G, B, A bytes.
void unpremultiply(const std::uint8_t* from, std::uint8_t* p) {
  std::uint32_t pixel;
  std::memcpy(&pixel, from, 4);
  std::uint32_t a = pixel >> 24;
  if (a == 0) {
    std::memset(p, 0, 4);
    return;
  }
  std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  if (a != 255) {
    r = (r * 255 + a / 2) / a;
    g = (g * 255 + a / 2) / a;
    b = (b * 255 + a / 2) / a;
  }
  p[0] = static_cast<std::uint8_t>(r);
  p[1] = static_cast<std::uint8_t>(g);
  p[2] = static_cast<std::uint8_t>(b);
  p[3] = static_cast<std::uint8_t>(a);
}

inline bool block_opaque(const std::uint8_t* from, std::size_t count) {
  std::uint32_t alpha = 0xFF000000u;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t w;
    std::memcpy(&w, from + i * 4, 4);
    alpha &= w;
  }
  return alpha == 0xFF000000u;
}

// The same, the colour bytes left in cairo's order (B, G, R, A).
void unpremultiply_bgra(const std::uint8_t* from, std::uint8_t* p) {
  std::uint8_t rgba[4];
  unpremultiply(from, rgba);
  p[0] = rgba[2];
  p[1] = rgba[1];
  p[2] = rgba[0];
  p[3] = rgba[3];
}

}  // namespace

namespace internal {

HTMLDRAW_VECTOR_CLONES bool all_opaque(const std::uint8_t* from, std::size_t count) {
  return block_opaque(from, count);
}

// An opaque pixel's premultiplied word is its straight one: runs of them are copied as they are.
void to_straight_bgra(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  constexpr std::size_t run = 8;
  std::size_t i = 0;
  while (i < count) {
    std::size_t opaque = i;
    while (opaque + run <= count && block_opaque(from + opaque * 4, run)) opaque += run;
    if (opaque > i) {
      if (from != to) std::memcpy(to + i * 4, from + i * 4, (opaque - i) * 4);
      i = opaque;
      continue;
    }
    const std::size_t end = std::min(count, i + run);
    for (; i < end; ++i) unpremultiply_bgra(from + i * 4, to + i * 4);
  }
}

// Most of a page is opaque: a run of 8 opaque pixels only has R and B trade places, which the
// compiler vectorises, and the division is left to the pixels that need it.
HTMLDRAW_VECTOR_CLONES void to_straight_rgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  constexpr std::size_t run = 8;
  std::size_t i = 0;
  for (; i + run <= count; i += run) {
    // A block is read whole before any of it is written, so `from` may be `to` and the loop still
    // vectorises.
    std::uint32_t words[run];
    std::memcpy(words, from + i * 4, sizeof words);
    std::uint32_t alpha = 0xFF000000u;
    for (std::size_t k = 0; k < run; ++k) alpha &= words[k];
    if (alpha != 0xFF000000u) {
      for (std::size_t k = 0; k < run; ++k) unpremultiply(from + (i + k) * 4, to + (i + k) * 4);
      continue;
    }
    for (std::size_t k = 0; k < run; ++k) {
      const std::uint32_t w = words[k];
      words[k] = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
    }
    std::memcpy(to + i * 4, words, sizeof words);
  }
  for (; i < count; ++i) unpremultiply(from + i * 4, to + i * 4);
}

void set_font_options(cairo_t* cr) {
  // Grey anti-aliasing without hinting: the same pixels on every machine, whatever its settings.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

std::expected<void, std::string> paint_list(cairo_t* cr, const DisplayList& list, std::int64_t canvas_pixels,
                                            std::optional<std::chrono::steady_clock::time_point> deadline,
                                            RasterCache* cache, const PaintArea* area) {
  Painter painter{cr, canvas_pixels, list.items, cache, 0, {}, {}, {}, {}, {}, {}, {}};
  if (area) {
    cairo_save(cr);
    cairo_new_path(cr);
    const PixelRect& r = area->rect;
    cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    cairo_clip(cr);
  }
  painter.clips.push_back(starting_clip(cr));
  for (; painter.index < list.items.size(); ++painter.index) {
    if (deadline && std::chrono::steady_clock::now() > *deadline) {
      return std::unexpected(std::string(DEADLINE_TEXT));
    }
    if (area) {
      // A record that can't reach the area draws nothing there.
      const MappedRecord& record = area->records[painter.index];
      if (record.drawing && !record.bounds.intersects(area->rect)) continue;
    }
    std::visit(painter, list.items[painter.index]);
  }
  while (!painter.open.empty()) painter.close_innermost();
  if (area) cairo_restore(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string("cairo: ") + cairo_status_to_string(cairo_status(cr)));
  }
  return {};
}

}  // namespace internal

std::expected<Picture, std::string> raster(const DisplayList& list, std::uint32_t width, std::uint32_t height,
                                           std::optional<std::chrono::steady_clock::time_point> deadline,
                                           RasterCache* cache) {
  constexpr std::uint32_t max_side = 32767;  // cairo's limit for image surfaces
  if (width == 0 || height == 0 || width > max_side || height > max_side) {
    return std::unexpected("a picture of " + std::to_string(width) + "×" + std::to_string(height) +
                           " px can't be drawn");
  }
  // cairo draws straight into the picture's bytes (a stride of width × 4 suits ARGB32), which
  // start out transparent; they are converted in place afterwards.
  Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create_for_data(picture.rgba.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                          static_cast<int>(height), static_cast<int>(width * 4)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string("cairo: ") +
                           cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    internal::set_font_options(cr.get());
    if (auto painted = internal::paint_list(cr.get(), list, std::int64_t{width} * height, deadline, cache);
        !painted) {
      return std::unexpected(painted.error());
    }
  }
  cairo_surface_flush(surface.get());
  surface.reset();
  internal::to_straight_rgba(picture.rgba.data(), picture.rgba.data(), picture.rgba.size() / 4);
  return picture;
}

}  // namespace htmldraw::paint
