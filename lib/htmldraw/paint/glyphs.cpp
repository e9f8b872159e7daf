// Drawing a glyph run with cairo, shared by plain text and text shadows.
#include <cmath>
#include <vector>

#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {

// Above this size glyphs are filled as outlines rather than drawn from cached bitmaps.
constexpr float max_bitmap_glyph = 512;

void show_glyphs(cairo_t* cr, const GlyphRun& item) {
  if (!item.face || item.color.a == 0 || !(item.size_px > 0 && item.size_px < max_length)) return;
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(item.glyphs.size());
  for (const GlyphPosition& glyph : item.glyphs) {
    if (std::abs(glyph.x) < max_length && std::abs(glyph.y) < max_length) {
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

}  // namespace htmldraw::paint::internal
