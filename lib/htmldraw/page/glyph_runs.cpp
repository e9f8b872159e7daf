// Shaped glyphs placed on the fragment's baseline; a new run wherever the face or the size changes
// (a fallback font, small capitals made smaller).
#include "htmldraw/page/glyph_runs.h"

namespace htmldraw::page {

std::vector<paint::GlyphRun> glyph_runs(FontMeasurer& measurer, const layout::TextFragment& f,
                                        layout::Point origin, paint::Color color) {
  const auto& run = measurer.shape(f.text, f.box->style().font);
  const auto base_x = static_cast<float>(origin.x + f.rect.x);
  const auto baseline = static_cast<float>(origin.y + f.rect.y + f.baseline);
  const auto font_size = static_cast<float>(f.box->style().font.size);
  std::vector<paint::GlyphRun> runs;
  paint::GlyphRun current;
  for (const auto& g : run.glyphs) {
    const float size = g.size_px > 0 ? g.size_px : font_size;
    if ((current.face != g.face || current.size_px != size) && !current.glyphs.empty()) {
      runs.push_back(std::move(current));
      current = {};
    }
    current.face = g.face;
    current.size_px = size;
    current.color = color;
    current.glyphs.push_back({g.id, base_x + g.x, baseline + g.y});
  }
  if (!current.glyphs.empty()) runs.push_back(std::move(current));
  return runs;
}

}  // namespace htmldraw::page
