// Rasterising a display list with cairo, then turning cairo's premultiplied native-endian ARGB32
// into straight RGBA bytes.
#include "htmldraw/paint/raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "htmldraw/paint/image_draw.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint {
namespace {

using internal::add_rounded_rect;
using internal::set_color;

enum class Group { clip, opacity };

// Above this size glyphs are filled as outlines rather than drawn from cached bitmaps.
constexpr float max_bitmap_glyph = 512;

struct Painter {
  cairo_t* cr;
  std::vector<std::pair<Group, float>> open;  // pushes not yet popped, with a group's opacity

  void operator()(const FillRect& item) {
    auto rect = internal::drawable(item.rect);
    if (item.color.a == 0 || !rect) return;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
    set_color(cr, item.color);
    cairo_fill(cr);
  }

  void operator()(const FillRoundedRect& item) {
    auto shape = internal::drawable(item.shape);
    if (item.color.a == 0 || !shape) return;
    cairo_new_path(cr);
    add_rounded_rect(cr, *shape);
    set_color(cr, item.color);
    cairo_fill(cr);
  }

  void operator()(const DrawBorder& item) { internal::draw_border(cr, item); }

  void operator()(const GlyphRun& item) {
    if (!item.face || item.color.a == 0 || !(item.size_px > 0 && item.size_px < internal::max_length)) return;
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(item.glyphs.size());
    for (const GlyphPosition& glyph : item.glyphs) {
      if (std::abs(glyph.x) < internal::max_length && std::abs(glyph.y) < internal::max_length) {
        glyphs.push_back({glyph.id, glyph.x, glyph.y});
      }
    }
    if (glyphs.empty()) return;
    // cairo reads the FreeType face while drawing; another render may be using it too.
    auto lock = item.face->lock();
    cairo_set_font_face(cr, item.face->cairo_face());
    cairo_set_font_size(cr, item.size_px);
    set_color(cr, item.color);
    if (item.size_px <= max_bitmap_glyph) {
      cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    } else {
      // Huge glyphs as outlines: cairo would otherwise cache a bitmap of each.
      cairo_new_path(cr);
      cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      cairo_fill(cr);
    }
  }

  void operator()(const PushClip& item) {
    cairo_save(cr);
    cairo_new_path(cr);
    auto shape = internal::drawable(item.shape);
    add_rounded_rect(cr, shape ? *shape : RoundedRect{});  // a clip that can't be read hides all
    cairo_clip(cr);
    open.push_back({Group::clip, 1});
  }

  void operator()(const PopClip&) { pop(Group::clip); }

  void operator()(const PushOpacity& item) {
    cairo_push_group(cr);
    open.push_back({Group::opacity, std::isnan(item.opacity) ? 1 : std::clamp(item.opacity, 0.0f, 1.0f)});
  }

  void operator()(const PopOpacity&) { pop(Group::opacity); }

  void operator()(const DrawImage& item) {
    if (item.image) internal::draw_image(cr, *item.image, item.rect);
  }

  // A pop that doesn't close the innermost push is ignored, so a faulty list can't unbalance
  // cairo's own stack.
  void pop(Group kind) {
    if (open.empty() || open.back().first != kind) return;
    close_innermost();
  }

  void close_innermost() {
    auto [kind, opacity] = open.back();
    open.pop_back();
    if (kind == Group::clip) {
      cairo_restore(cr);
    } else {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, opacity);
    }
  }
};

struct CairoDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

void set_font_options(cairo_t* cr) {
  // Grey anti-aliasing without hinting: the same pixels on every machine, whatever its settings.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// In place: cairo's premultiplied ARGB32 words, native-endian, become straight R, G, B, A bytes.
void to_straight_rgba(std::vector<std::uint8_t>& pixels) {
  std::uint8_t* p = pixels.data();
  std::uint8_t* end = p + pixels.size();
  for (; p != end; p += 4) {
    std::uint32_t pixel;
    std::memcpy(&pixel, p, 4);
    std::uint32_t a = pixel >> 24;
    if (a == 0) {
      std::memset(p, 0, 4);
      continue;
    }
    std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    if (a != 255) {  // most of a page is opaque: nothing to undo there
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = static_cast<std::uint8_t>(a);
  }
}

}  // namespace

std::expected<Picture, std::string> raster(const DisplayList& list, std::uint32_t width,
                                           std::uint32_t height) {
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
    set_font_options(cr.get());
    Painter painter{cr.get(), {}};
    for (const DisplayItem& item : list.items) std::visit(painter, item);
    while (!painter.open.empty()) painter.close_innermost();
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      return std::unexpected(std::string("cairo: ") + cairo_status_to_string(cairo_status(cr.get())));
    }
  }
  cairo_surface_flush(surface.get());
  surface.reset();
  to_straight_rgba(picture.rgba);
  return picture;
}

}  // namespace htmldraw::paint
