// A face's underline metrics and where its glyphs' ink crosses a horizontal band, for decorations that
// skip the ink. Outlines come from HarfBuzz, so no FreeType face (and no lock) is needed.
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "htmldraw/text/face_data.h"

namespace htmldraw::text {
namespace {

// The outline in font units, y up, flattened to segments, each clipped to the band [low, high].
struct InkCollector {
  float low = 0, high = 0;  // font units, y up
  float x = 0, y = 0;
  float left = INFINITY, right = -INFINITY;

  void segment(float x0, float y0, float x1, float y1) {
    float a = std::max(std::min(y0, y1), low), b = std::min(std::max(y0, y1), high);
    if (a > b) return;
    if (y0 == y1) {
      take(x0);
      take(x1);
      return;
    }
    auto x_at = [&](float yy) { return x0 + (x1 - x0) * (yy - y0) / (y1 - y0); };
    take(x_at(a));
    take(x_at(b));
  }
  void take(float v) {
    left = std::min(left, v);
    right = std::max(right, v);
  }
  void line_to(float tx, float ty) {
    segment(x, y, tx, ty);
    x = tx;
    y = ty;
  }
  // Curves in a few straight steps: the span is widened by the line's thickness, so a fraction of a
  // unit is of no account.
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float tx, float ty) {
    constexpr int kSteps = 8;
    float sx = x, sy = y;
    for (int i = 1; i <= kSteps; ++i) {
      float t = static_cast<float>(i) / kSteps, u = 1 - t;
      float px = u * u * u * sx + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * tx;
      float py = u * u * u * sy + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * ty;
      line_to(px, py);
    }
  }
};

InkCollector& collector(void* data) { return *static_cast<InkCollector*>(data); }

hb_draw_funcs_t* ink_draw_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          collector(data).x = x;
          collector(data).y = y;
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          collector(data).line_to(x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          InkCollector& c = collector(data);
          c.cubic_to(c.x + 2 * (cx - c.x) / 3, c.y + 2 * (cy - c.y) / 3, x + 2 * (cx - x) / 3,
                     y + 2 * (cy - y) / 3, x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
           float x, float y, void*) { collector(data).cubic_to(c1x, c1y, c2x, c2y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

UnderlineMetrics Face::underline_metrics(float size_px) const {
  const float scale = size_px / static_cast<float>(data_->units_per_em);
  UnderlineMetrics m;
  m.ascent = static_cast<float>(data_->ascender) * scale;
  m.descent = static_cast<float>(data_->descender) * scale;
  hb_position_t offset = 0, size = 0;
  // FreeType's underline position is the post table's (the line's centre) less half the thickness:
  // the line's top, which is what browsers on Linux place.
  if (hb_ot_metrics_get_position(hb_font(), HB_OT_METRICS_TAG_UNDERLINE_SIZE, &size) && size > 0) {
    m.thickness = static_cast<float>(size) * scale;
    if (hb_ot_metrics_get_position(hb_font(), HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &offset)) {
      m.position = -static_cast<float>(offset - size / 2) * scale;
    }
  }
  return m;
}

std::optional<InkSpan> Face::ink_span(std::uint32_t glyph, float size_px, float top, float bottom) const {
  const float to_units = static_cast<float>(data_->units_per_em) / size_px;
  InkCollector c;
  c.low = -bottom * to_units;
  c.high = -top * to_units;
  hb_font_get_glyph_shape(hb_font(), glyph, ink_draw_funcs(), &c);
  if (c.left > c.right) return std::nullopt;
  return InkSpan{c.left / to_units, c.right / to_units};
}

}  // namespace htmldraw::text
