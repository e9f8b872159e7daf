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

// Gathers the masks into one of the given bounds (in device pixels), leaving out what lies beyond them,
// and paints the source through it.
void paint_masks(cairo_t* cr, std::span<const PlacedMask> placed, const PixelBox& bounds,
                 const CoverageTable& table) {
  int width = static_cast<int>(bounds.right - bounds.left),
      height = static_cast<int>(bounds.bottom - bounds.top);
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  for (const PlacedMask& p : placed) {
    const long col0 = std::max(0l, bounds.left - p.x),
               col1 = std::min<long>(p.mask->width, bounds.right - p.x);
    const long row0 = std::max(0l, bounds.top - p.y),
               row1 = std::min<long>(p.mask->height, bounds.bottom - p.y);
    for (long row = row0; row < row1 && col0 < col1; ++row) {
      std::uint8_t* to = coverage.data() + (p.y - bounds.top + row) * stride + (p.x + col0 - bounds.left);
      add_coverage(to, p.mask->coverage.data() + row * p.mask->stride + col0, static_cast<int>(col1 - col0),
                   table);
    }
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(coverage.data(), CAIRO_FORMAT_A8, width, height, stride);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_mask_surface(cr, surface, static_cast<double>(bounds.left), static_cast<double>(bounds.top));
  }
  cairo_surface_destroy(surface);
}

// The run in device pixels (the map moves by `tx`, `ty` only), each glyph's pen on its quarter pixel.
void draw_masks(cairo_t* cr, const GlyphRun& item, double tx, double ty, cairo_pattern_t* source,
                std::span<const KnownClip> clips) {
  std::vector<PlacedMask> placed;
  placed.reserve(item.glyphs.size());
  PixelBox bounds{std::numeric_limits<long>::max(), std::numeric_limits<long>::max(),
                  std::numeric_limits<long>::min(), std::numeric_limits<long>::min()};
  for (const GlyphPosition& glyph : item.glyphs) {
    if (!(std::abs(glyph.x + tx) < max_length && std::abs(glyph.y + ty) < max_length)) continue;
    text::PenPosition pen = text::pen_position(glyph.x + tx, glyph.y + ty);
    auto mask = item.face->glyph_mask(glyph.id, item.size_px, pen.phase);
    if (!mask || mask->width == 0 || mask->height == 0) continue;
    PlacedMask p{std::move(mask), pen.x, pen.y};
    p.x += p.mask->left;
    p.y += p.mask->top;
    bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y),
              std::max(bounds.right, p.x + p.mask->width), std::max(bounds.bottom, p.y + p.mask->height)};
    placed.push_back(std::move(p));
  }
  if (placed.empty()) return;
  // Decided on the whole run, so that cutting it below changes no pixel.
  const bool one_mask = (bounds.right - bounds.left) * (bounds.bottom - bounds.top) <= max_run_mask_pixels;
  // The part inside every clip is covered by 255 there, and what lies outside the innermost by 0: drawn
  // without cairo's clip, the same pixels, and cairo doesn't rasterise the clip again for the run.
  const auto part = unclipped_part(clips, bounds);
  if (part) {
    if (part->empty()) return;
    bounds = *part;
  }
  const CoverageTable& table = coverage_table(item.color);
  cairo_save(cr);
  // A source is set before the map is reset, so it stays where the user space put it.
  if (source) {
    cairo_set_source(cr, source);
  } else {
    set_color(cr, item.color);
  }
  cairo_identity_matrix(cr);
  if (part) cairo_reset_clip(cr);
  if (one_mask) {
    paint_masks(cr, placed, bounds, table);
  } else {
    for (const PlacedMask& p : placed) {
      const PixelBox own = intersection(bounds, {p.x, p.y, p.x + p.mask->width, p.y + p.mask->height});
      if (!own.empty()) paint_masks(cr, std::span(&p, 1), own, table);
    }
  }
  cairo_restore(cr);
}

}  // namespace

void show_glyphs(cairo_t* cr, const GlyphRun& item, cairo_pattern_t* source,
                 std::span<const KnownClip> clips) {
  if (!item.face || item.color.a == 0 || !(item.size_px > 0 && item.size_px < max_length)) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (only_moves(m) && item.size_px <= max_bitmap_glyph) {
    draw_masks(cr, item, m.x0, m.y0, source, clips);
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
