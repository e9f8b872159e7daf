// Box shadows and blurred glyphs: the shape is drawn into an alpha mask in device px, blurred with
// our box blur, and the shadow's colour painted through it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "htmldraw/paint/blur.h"
#include "htmldraw/paint/cairo_handles.h"
#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/key_builder.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {
namespace {

// How much a user px grows in device px on average.
double matrix_scale(const cairo_matrix_t& m) { return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx)); }

// A corner's radius grown by a spread (shrunk when negative), as CSS Backgrounds 3 §7.1.1 has it: a
// small radius grows less, so sharp corners stay sharp.
float spread_radius(float radius, float spread) {
  if (radius <= 0) return 0;
  if (spread >= 0 && radius < spread) {
    float r = radius / spread - 1;
    return radius + spread * (1 + r * r * r);
  }
  return std::max(0.0f, radius + spread);
}

RoundedRect spread_shape(const RoundedRect& box, float dx, float dy, float spread) {
  RoundedRect out = box;
  out.rect = {box.rect.x + dx - spread, box.rect.y + dy - spread, box.rect.width + 2 * spread,
              box.rect.height + 2 * spread};
  for (CornerRadius* c :
       {&out.radii.top_left, &out.radii.top_right, &out.radii.bottom_right, &out.radii.bottom_left}) {
    if (c->x > 0 && c->y > 0) *c = {spread_radius(c->x, spread), spread_radius(c->y, spread)};
  }
  return out;
}

Rect grown(const Rect& r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Bilinear scaling of an alpha mask by a whole factor, edges held.
// Pixels in [skip_x0, skip_x1) × [skip_y0, skip_y1) are left as they are (nothing shows there).
struct Skip {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds_row(int y) const { return y >= y0 && y < y1 && x1 > x0; }
};

void upsample(const std::uint8_t* from, int from_width, int from_height, int from_stride, int scale,
              std::uint8_t* to, int width, int height, int stride, const Skip& skip) {
  struct Tap {
    int at, next;
    std::uint32_t weight;  // of `next`, in 1/256
  };
  auto taps = [&](int count, int limit) {
    std::vector<Tap> out(count);
    for (int i = 0; i < count; ++i) {
      float f = (i + 0.5f) / scale - 0.5f;
      int at = static_cast<int>(std::floor(f));
      float w = f - at;
      out[i] = {std::clamp(at, 0, limit - 1), std::clamp(at + 1, 0, limit - 1),
                static_cast<std::uint32_t>(w * 256 + 0.5f)};
    }
    return out;
  };
  auto xs = taps(width, from_width), ys = taps(height, from_height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* r0 = from + static_cast<std::ptrdiff_t>(ys[y].at) * from_stride;
    const std::uint8_t* r1 = from + static_cast<std::ptrdiff_t>(ys[y].next) * from_stride;
    std::uint32_t wy = ys[y].weight;
    std::uint8_t* out = to + static_cast<std::ptrdiff_t>(y) * stride;
    bool skipping = skip.holds_row(y);
    for (int x = 0; x < width; ++x) {
      if (skipping && x == skip.x0) x = skip.x1;
      if (x >= width) break;
      const Tap& t = xs[x];
      std::uint32_t top = r0[t.at] * (256 - t.weight) + r0[t.next] * t.weight;
      std::uint32_t bottom = r1[t.at] * (256 - t.weight) + r1[t.next] * t.weight;
      out[x] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
    }
  }
}

// The shape's mask in device px over [left, left + width) × [top, top + height): drawn (at 1/scale),
// blurred, scaled back up and cut.
std::unique_ptr<cairo_surface_t, CairoDeleter> blurred_mask(cairo_t* cr, const cairo_matrix_t& ctm, int left,
                                                            int top, int width, int height, int scale,
                                                            float device_sigma, std::uint8_t outside,
                                                            const std::function<void(cairo_t*)>& draw,
                                                            const std::function<void(cairo_t*)>& cut,
                                                            const Rect* hidden, const Skip& skip) {
  int small_width = (width + scale - 1) / scale, small_height = (height + scale - 1) / scale;
  std::unique_ptr<cairo_surface_t, CairoDeleter> small(
      cairo_image_surface_create(CAIRO_FORMAT_A8, small_width, small_height));
  if (cairo_surface_status(small.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  {
    std::unique_ptr<cairo_t, CairoDeleter> mc(cairo_create(small.get()));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(cr, options);
    cairo_set_font_options(mc.get(), options);
    cairo_font_options_destroy(options);
    cairo_scale(mc.get(), 1.0 / scale, 1.0 / scale);
    cairo_translate(mc.get(), -left, -top);
    cairo_transform(mc.get(), &ctm);
    draw(mc.get());
  }
  cairo_surface_flush(small.get());
  box_blur(cairo_image_surface_get_data(small.get()), small_width, small_height,
           cairo_image_surface_get_stride(small.get()), 1, device_sigma / scale, outside);
  std::unique_ptr<cairo_surface_t, CairoDeleter> mask;
  if (scale == 1) {
    mask = std::move(small);
  } else {
    mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    upsample(cairo_image_surface_get_data(small.get()), small_width, small_height,
             cairo_image_surface_get_stride(small.get()), scale, cairo_image_surface_get_data(mask.get()),
             width, height, cairo_image_surface_get_stride(mask.get()), skip);
  }
  cairo_surface_mark_dirty(mask.get());
  if (cut) {
    std::unique_ptr<cairo_t, CairoDeleter> mc(cairo_create(mask.get()));
    cairo_translate(mc.get(), -left, -top);
    cairo_transform(mc.get(), &ctm);
    cairo_set_operator(mc.get(), CAIRO_OPERATOR_CLEAR);
    cut(mc.get());
    if (hidden && skip.x1 <= skip.x0) {
      // Not skipped (the map isn't a whole-pixel move): cleared like the rest of the cut.
      cairo_new_path(mc.get());
      cairo_rectangle(mc.get(), hidden->x, hidden->y, hidden->width, hidden->height);
      cairo_fill(mc.get());
    } else if (hidden) {
      // Skipped, but the pixels it only partly covers are painted; they lie wholly inside the box.
      cairo_identity_matrix(mc.get());
      double x0 = std::floor(hidden->x + ctm.x0), y0 = std::floor(hidden->y + ctm.y0);
      double x1 = std::ceil(hidden->x + hidden->width + ctm.x0);
      double y1 = std::ceil(hidden->y + hidden->height + ctm.y0);
      cairo_new_path(mc.get());
      cairo_rectangle(mc.get(), x0 - left, y0 - top, x1 - x0, y1 - y0);
      cairo_fill(mc.get());
    }
  }
  return mask;
}

std::shared_ptr<const CachedPixels> copy_pixels(cairo_surface_t* mask) {
  cairo_surface_flush(mask);
  auto pixels = std::make_shared<CachedPixels>();
  pixels->width = cairo_image_surface_get_width(mask);
  pixels->height = cairo_image_surface_get_height(mask);
  pixels->stride = cairo_image_surface_get_stride(mask);
  const std::uint8_t* data = cairo_image_surface_get_data(mask);
  pixels->bytes.assign(data, data + static_cast<std::size_t>(pixels->stride) * pixels->height);
  return pixels;
}

}  // namespace

void paint_blurred(cairo_t* cr, const Rect& user_bounds, float sigma, const Color& color,
                   const std::function<void(cairo_t*)>& draw, std::uint8_t outside,
                   const std::function<void(cairo_t*)>& cut, const Rect* hidden, RasterCache* cache,
                   const std::string& key) {
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  float device_sigma = static_cast<float>(std::min<double>(sigma * matrix_scale(ctm), max_blur_sigma));
  int reach = blur_reach(device_sigma);
  // The mark's device bounds, reached out by the blur, cut to the clip.
  const PixelBox bounds = device_pixels(cr, user_bounds, reach);
  if (bounds.empty()) return;
  const int left = static_cast<int>(bounds.left), top = static_cast<int>(bounds.top);
  const int right = static_cast<int>(bounds.right), bottom = static_cast<int>(bounds.bottom);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // What `hidden` covers (it is cut away anyway) needn't be scaled up nor painted; in mask px, whole
  // pixels inside it, when the map moves by whole pixels only.
  Skip skip;
  if (hidden && moves_by_whole_pixels(ctm)) {
    skip = {
        std::clamp(static_cast<int>(std::ceil(hidden->x + ctm.x0)) - left, 0, right - left),
        std::clamp(static_cast<int>(std::ceil(hidden->y + ctm.y0)) - top, 0, bottom - top),
        std::clamp(static_cast<int>(std::floor(hidden->x + hidden->width + ctm.x0)) - left, 0, right - left),
        std::clamp(static_cast<int>(std::floor(hidden->y + hidden->height + ctm.y0)) - top, 0, bottom - top)};
    if (skip.x1 <= skip.x0 || skip.y1 <= skip.y0) skip = {};
  }
  // A wide blur is worked at a half or a quarter of the resolution, then scaled back up: the result
  // is soft anyway, and it is four to sixteen times less work.
  int scale = device_sigma >= 16 ? 4 : device_sigma >= 4 ? 2 : 1;
  int width = right - left, height = bottom - top;
  std::string full_key;
  std::shared_ptr<const CachedPixels> kept;
  if (cache && !key.empty()) {
    KeyBuilder k('b');
    k.add_text(key);
    for (double v : {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0}) k.add(v);
    for (int v : {left, top, right, bottom, skip.x0, skip.y0, skip.x1, skip.y1}) k.add(v);
    k.add(device_sigma).add(outside);
    full_key = k.take();
    kept = cache->find(full_key);
  }
  std::unique_ptr<cairo_surface_t, CairoDeleter> mask;
  if (kept) {
    // The cached bytes are only ever read: cairo reads a mask, it never writes one.
    mask.reset(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(kept->bytes.data()),
                                                   CAIRO_FORMAT_A8, kept->width, kept->height, kept->stride));
  } else {
    mask = blurred_mask(cr, ctm, left, top, width, height, scale, device_sigma, outside, draw, cut, hidden,
                        skip);
    if (mask && cache && !full_key.empty()) cache->store(std::move(full_key), copy_pixels(mask.get()));
  }
  if (!mask || cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_restore(cr);
    return;
  }
  set_color(cr, color);
  if (skip.x1 <= skip.x0) {
    cairo_mask_surface(cr, mask.get(), left, top);
  } else {
    // Around the hidden part only: the bands above and below it, and beside it.
    int w = right - left, h = bottom - top;
    const int bands[4][4] = {{0, 0, w, skip.y0},
                             {0, skip.y1, w, h},
                             {0, skip.y0, skip.x0, skip.y1},
                             {skip.x1, skip.y0, w, skip.y1}};
    for (const auto& b : bands) {
      if (b[2] <= b[0] || b[3] <= b[1]) continue;
      cairo_save(cr);
      cairo_rectangle(cr, left + b[0], top + b[1], b[2] - b[0], b[3] - b[1]);
      cairo_clip(cr);
      cairo_mask_surface(cr, mask.get(), left, top);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
}

namespace {

// Everything of a shadow its mask depends on (not its colour), in user px.
std::string shadow_key(const DrawBoxShadow& item) {
  KeyBuilder k('s');
  k.add(item.inset).add(item.border_box).add(item.padding_box);
  for (float v : {item.offset_x, item.offset_y, item.blur, item.spread}) k.add(v);
  return k.take();
}

}  // namespace

void draw_box_shadow(cairo_t* cr, const DrawBoxShadow& item, RasterCache* cache) {
  auto box = drawable(item.border_box);
  auto padding = drawable(item.padding_box);
  if (!box || !padding || item.color.a == 0) return;
  auto clamp_length = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -max_length, max_length); };
  float dx = clamp_length(item.offset_x), dy = clamp_length(item.offset_y);
  float spread = clamp_length(item.spread);
  float blur = std::isnan(item.blur) ? 0.0f : std::clamp(item.blur, 0.0f, 2 * max_blur_sigma);
  float reach = static_cast<float>(blur_reach(blur / 2));
  cairo_save(cr);
  cairo_new_path(cr);
  if (!item.inset) {
    // Outside the border box only: the box itself shows whatever is behind it.
    RoundedRect shape = spread_shape(*box, dx, dy, spread);
    if (shape.rect.width <= 0 || shape.rect.height <= 0) {
      cairo_restore(cr);
      return;
    }
    shape = fit_radii(shape);
    auto fill_shape = [&](cairo_t* target) {
      cairo_new_path(target);
      add_rounded_rect(target, shape);
      cairo_fill(target);
    };
    // Inside the box, past its corners' curves, the shadow is all cut away.
    const CornerRadii& br = box->radii;
    float inward = std::max({br.top_left.x, br.top_left.y, br.top_right.x, br.top_right.y, br.bottom_right.x,
                             br.bottom_right.y, br.bottom_left.x, br.bottom_left.y}) +
                   1;
    Rect hidden = grown(box->rect, -inward);
    bool has_hidden = hidden.width > 0 && hidden.height > 0;
    auto cut_box = [&](cairo_t* target) {
      cairo_new_path(target);
      add_rounded_rect(target, *box);
      if (has_hidden) {
        // Just the ring between the box's edge and the hidden part.
        cairo_rectangle(target, hidden.x, hidden.y, hidden.width, hidden.height);
        cairo_set_fill_rule(target, CAIRO_FILL_RULE_EVEN_ODD);
      }
      cairo_fill(target);
    };
    if (blur > 0) {
      paint_blurred(cr, shape.rect, blur / 2, item.color, fill_shape, 0, cut_box,
                    has_hidden ? &hidden : nullptr, cache, cache ? shadow_key(item) : std::string());
    } else {
      Rect outer = grown(shape.rect, 1);
      double l = std::min(outer.x, box->rect.x) - 1, t = std::min(outer.y, box->rect.y) - 1;
      double r = std::max(outer.x + outer.width, box->rect.x + box->rect.width) + 1;
      double b = std::max(outer.y + outer.height, box->rect.y + box->rect.height) + 1;
      cairo_rectangle(cr, l, t, r - l, b - t);
      add_rounded_rect(cr, *box);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      set_color(cr, item.color);
      fill_shape(cr);
    }
  } else {
    // Inside the padding box: all of it but a hole, the padding box moved and shrunk by the spread.
    RoundedRect hole = spread_shape(*padding, dx, dy, -spread);
    bool has_hole = hole.rect.width > 0 && hole.rect.height > 0;
    if (has_hole) hole = fit_radii(hole);
    Rect around = grown(padding->rect, reach + 1);
    auto fill_around_hole = [&](cairo_t* target) {
      cairo_new_path(target);
      cairo_rectangle(target, around.x, around.y, around.width, around.height);
      if (has_hole) add_rounded_rect(target, hole);
      cairo_set_fill_rule(target, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(target);
      cairo_set_fill_rule(target, CAIRO_FILL_RULE_WINDING);
    };
    if (blur > 0 && has_hole) {
      // Blurred, then cut back to the padding box.
      Rect beyond = grown(around, 2 * reach + 4);  // all of the mask, which reaches past `around`
      auto keep_padding_box = [&](cairo_t* target) {
        cairo_new_path(target);
        cairo_rectangle(target, beyond.x, beyond.y, beyond.width, beyond.height);
        add_rounded_rect(target, *padding);
        cairo_set_fill_rule(target, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(target);
      };
      paint_blurred(cr, around, blur / 2, item.color, fill_around_hole, 255, keep_padding_box, nullptr, cache,
                    cache ? shadow_key(item) : std::string());
    } else {
      add_rounded_rect(cr, *padding);
      cairo_clip(cr);
      set_color(cr, item.color);
      fill_around_hole(cr);
    }
  }
  cairo_restore(cr);
}

void draw_blurred_glyphs(cairo_t* cr, const DrawBlurredGlyphs& item, RasterCache* cache) {
  if (!item.run.face || item.run.glyphs.empty() || item.run.color.a == 0) return;
  float blur = std::isnan(item.blur) ? 0.0f : std::clamp(item.blur, 0.0f, 2 * max_blur_sigma);
  if (blur <= 0) {
    show_glyphs(cr, item.run);
    return;
  }
  // The glyphs' bounds, generously: an em box around each origin.
  float size = std::clamp(item.run.size_px, 0.0f, max_length);
  float x0 = max_length, y0 = max_length, x1 = -max_length, y1 = -max_length;
  for (const GlyphPosition& g : item.run.glyphs) {
    if (!(std::abs(g.x) < max_length && std::abs(g.y) < max_length)) continue;
    x0 = std::min(x0, g.x - size), x1 = std::max(x1, g.x + 2 * size);
    y0 = std::min(y0, g.y - 1.5f * size), y1 = std::max(y1, g.y + size);
  }
  if (x1 <= x0) return;
  GlyphRun opaque = item.run;
  opaque.color = {0, 0, 0, 255};
  std::string key;
  if (cache) {
    // The face by its address: a cache lives no longer than the fonts its pages draw with.
    KeyBuilder k('t');
    k.add(item.run.face).add(item.run.size_px).add(item.blur).add(item.run.glyphs.size());
    for (const GlyphPosition& g : item.run.glyphs) k.add(g.id).add(g.x).add(g.y);
    key = k.take();
  }
  paint_blurred(
      cr, {x0, y0, x1 - x0, y1 - y0}, blur / 2, item.run.color,
      [&](cairo_t* target) { show_glyphs(target, opaque); }, 0, {}, nullptr, cache, key);
}

}  // namespace htmldraw::paint::internal
