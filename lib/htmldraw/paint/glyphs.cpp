// Drawing a glyph run, shared by plain text and text shadows. On a canvas the run meets pixel for pixel,
// glyphs are drawn from FreeType masks at quarter-pixel phases (as the reference browser draws text);
// under a scale or rotation, and for huge sizes, cairo draws them from the outlines.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/shapes.h"
#include "htmldraw/paint/text_contrast.h"

namespace htmldraw::paint::internal {
namespace {

// Above this size glyphs are filled as outlines rather than drawn from cached bitmaps.
constexpr float max_bitmap_glyph = 512;
// A run's masks are gathered into one mask up to this many pixels; a larger one goes glyph by glyph.
constexpr long max_run_mask_pixels = 4l << 20;

struct PlacedMask {
  std::shared_ptr<const text::GlyphMask> mask;
  long x = 0, y = 0;  // the mask's top-left in device pixels
};

// Glyphs that overlap cover as two strokes of paint would: a + b − ab.
void add_coverage(std::uint8_t* to, const std::uint8_t* from, int count, const CoverageTable& table) {
  for (int i = 0; i < count; ++i) {
    unsigned a = to[i], b = table[from[i]];
    to[i] = static_cast<std::uint8_t>(a + b - (a * b + 127) / 255);
  }
}

// Gathers the masks into one of the given bounds (in device pixels) and paints the source through it.
void paint_masks(cairo_t* cr, std::span<const PlacedMask> placed, long left, long top, long right,
                 long bottom, const CoverageTable& table) {
  int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  for (const PlacedMask& p : placed) {
    for (int row = 0; row < p.mask->height; ++row) {
      std::uint8_t* to = coverage.data() + (p.y - top + row) * stride + (p.x - left);
      add_coverage(to, p.mask->coverage.data() + static_cast<std::ptrdiff_t>(row) * p.mask->stride,
                   p.mask->width, table);
    }
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(coverage.data(), CAIRO_FORMAT_A8, width, height, stride);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_mask_surface(cr, surface, static_cast<double>(left), static_cast<double>(top));
  }
  cairo_surface_destroy(surface);
}

// The run in device pixels (the map moves by `tx`, `ty` only), each glyph's pen on its quarter pixel.
void draw_masks(cairo_t* cr, const GlyphRun& item, double tx, double ty, cairo_pattern_t* source) {
  std::vector<PlacedMask> placed;
  placed.reserve(item.glyphs.size());
  long left = std::numeric_limits<long>::max(), top = left, right = std::numeric_limits<long>::min(),
       bottom = right;
  for (const GlyphPosition& glyph : item.glyphs) {
    if (!(std::abs(glyph.x + tx) < max_length && std::abs(glyph.y + ty) < max_length)) continue;
    text::PenPosition pen = text::pen_position(glyph.x + tx, glyph.y + ty);
    auto mask = item.face->glyph_mask(glyph.id, item.size_px, pen.phase);
    if (!mask || mask->width == 0 || mask->height == 0) continue;
    PlacedMask p{std::move(mask), pen.x, pen.y};
    p.x += p.mask->left;
    p.y += p.mask->top;
    left = std::min(left, p.x), top = std::min(top, p.y);
    right = std::max(right, p.x + p.mask->width), bottom = std::max(bottom, p.y + p.mask->height);
    placed.push_back(std::move(p));
  }
  if (placed.empty()) return;
  const CoverageTable& table = coverage_table(item.color);
  cairo_save(cr);
  // A source is set before the map is reset, so it stays where the user space put it.
  if (source) {
    cairo_set_source(cr, source);
  } else {
    set_color(cr, item.color);
  }
  cairo_identity_matrix(cr);
  if ((right - left) * (bottom - top) <= max_run_mask_pixels) {
    paint_masks(cr, placed, left, top, right, bottom, table);
  } else {
    for (const PlacedMask& p : placed) {
      paint_masks(cr, std::span(&p, 1), p.x, p.y, p.x + p.mask->width, p.y + p.mask->height, table);
    }
  }
  cairo_restore(cr);
}

}  // namespace

void show_glyphs(cairo_t* cr, const GlyphRun& item, cairo_pattern_t* source) {
  if (!item.face || item.color.a == 0 || !(item.size_px > 0 && item.size_px < max_length)) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && item.size_px <= max_bitmap_glyph) {
    draw_masks(cr, item, m.x0, m.y0, source);
    return;
  }
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(item.glyphs.size());
  for (const GlyphPosition& glyph : item.glyphs) {
    if (std::abs(glyph.x) < max_length && std::abs(glyph.y) < max_length) {
      glyphs.push_back({glyph.id, glyph.x, glyph.y});
    }
  }
  if (glyphs.empty()) return;
  // A null face would give cairo's default font, which is the system's.
  cairo_font_face_t* face = item.face->cairo_face();
  if (!face) return;
  // cairo reads the FreeType face while drawing; another render may be using it too.
  auto lock = item.face->lock();
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, item.size_px);
  if (source) {
    cairo_set_source(cr, source);
  } else {
    set_color(cr, item.color);
  }
  if (item.size_px <= max_bitmap_glyph) {
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  } else {
    // Huge glyphs as outlines: cairo would otherwise cache a bitmap of each.
    cairo_new_path(cr);
    cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_fill(cr);
  }
}

}  // namespace htmldraw::paint::internal
