// Drawing text decorations (solid, double, dotted, dashed and wavy lines, with the ink skipped), stroked
// glyphs, and backgrounds shown through glyphs, snapped and dashed the way the reference browser does.
#include "htmldraw/paint/decoration.h"

#include <algorithm>
#include <cmath>

#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint {
namespace {

float whole_thickness(float t) { return std::max(std::floor(t), 1.0f); }

// The snapped rect of a solid line whose unsnapped top is `y`.
Rect solid_rect(const Rect& line, float y) {
  return {line.x, std::floor(y + 0.5f), line.width, whole_thickness(line.height)};
}

// A dotted or dashed line's axis: its pixel row, and its ends at whole pixels.
struct StrokedLine {
  float x0, x1, y;
  int thickness;
};
StrokedLine stroked_line(const Rect& line) {
  const float mid = std::floor(line.y + std::max(line.height / 2, 0.5f));
  return {std::trunc(line.x), std::trunc(line.x + line.width), mid,
          static_cast<int>(std::lround(line.height))};
}

// Spreads dashes along a line so that it ends on a whole one: the gap nearest `gap` that does.
float best_gap(float length, float dash, float gap) {
  const float fewest = std::floor((length + gap) / (dash + gap));
  const float most = fewest + 1;
  const float wide = (length - fewest * dash) / (fewest - 1);
  const float narrow = (length - most * dash) / (most - 1);
  return (narrow <= 0 || std::abs(wide - gap) < std::abs(narrow - gap)) ? wide : narrow;
}

// Thin dotted lines are square dots, dash as long as the line is thick.
bool dashed(int thickness, DecorationStyle style) {
  return style == DecorationStyle::dashed || (style == DecorationStyle::dotted && thickness <= 3);
}

void stroke_dashes(cairo_t* cr, const DrawDecoration& d) {
  const StrokedLine s = stroked_line(d.line);
  if (s.thickness <= 0) return;
  const float t = static_cast<float>(s.thickness);
  float x0 = s.x0, x1 = s.x1;
  const float y = s.y + (s.thickness % 2 ? 0.5f : 0.0f);
  const float length = x1 - x0;
  cairo_new_path(cr);
  cairo_set_line_width(cr, t);
  if (dashed(s.thickness, d.style)) {
    float dash = t, gap = t;
    if (d.style == DecorationStyle::dashed) {
      dash *= t >= 3 ? 2 : 3;
      gap *= t >= 3 ? 1 : 2;
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    if (length > 2 * dash) {
      const double intervals[] = {dash, best_gap(length, dash, gap)};
      cairo_set_dash(cr, intervals, 2, 0);
    }
  } else {
    // Round dots: zero-length dashes with round caps, the ends drawn in by half a dot.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    x0 += t / 2;
    x1 -= t / 2;
    const double intervals[] = {0, length < 2 * t ? 2 * t : best_gap(length, t, t) + t - 0.01};
    cairo_set_dash(cr, intervals, 2, 0);
  }
  cairo_move_to(cr, x0, y);
  cairo_line_to(cr, x1, y);
  cairo_stroke(cr);
}

void stroke_wave(cairo_t* cr, const DrawDecoration& d) {
  const Wave w = wave_for(d.line.height);
  const float axis = d.line.y + d.wavy_offset + 0.5f;
  cairo_new_path(cr);
  cairo_rectangle(cr, d.line.x, axis - w.control_distance - d.line.height, d.line.width,
                  2 * (w.control_distance + d.line.height));
  cairo_clip(cr);
  cairo_new_path(cr);
  float x = d.line.x - w.wavelength;
  cairo_move_to(cr, x, axis);
  for (; x < d.line.x + d.line.width; x += w.wavelength) {
    cairo_curve_to(cr, x + w.wavelength / 2, axis + w.control_distance, x + w.wavelength / 2,
                   axis - w.control_distance, x + w.wavelength, axis);
  }
  cairo_set_line_width(cr, d.line.height);
  cairo_stroke(cr);
}

}  // namespace

Wave wave_for(float thickness) {
  const float t = std::max(1.0f, thickness);
  // Half-pixel steps and distances, which anti-alias best.
  return {1 + 2 * std::round(2 * t + 0.5f), 0.5f + std::round(3 * t + 0.5f)};
}

Rect decoration_bounds(const DrawDecoration& d) {
  switch (d.style) {
    case DecorationStyle::dotted:
    case DecorationStyle::dashed: {
      const StrokedLine s = stroked_line(d.line);
      return {s.x0, s.y - static_cast<float>(s.thickness) / 2, s.x1 - s.x0, static_cast<float>(s.thickness)};
    }
    case DecorationStyle::wavy: {
      const Wave w = wave_for(d.line.height);
      const float axis = d.line.y + d.wavy_offset + 0.5f;
      // The wave's curve reaches about 0.29 of the control distance from its axis.
      const float reach = std::ceil(0.29f * w.control_distance + d.line.height / 2);
      return {d.line.x, std::floor(axis - reach), d.line.width, 2 * reach};
    }
    case DecorationStyle::double_: {
      Rect r = d.line;
      if (d.double_offset < 0) r.y += d.double_offset;
      r.height += std::abs(d.double_offset);
      return r;
    }
    case DecorationStyle::solid:
      break;
  }
  return d.line;
}

namespace internal {

void draw_decoration(cairo_t* cr, const DrawDecoration& d) {
  if (d.color.a == 0 || !(d.line.width > 0) || !(d.line.height > 0) ||
      !(std::abs(d.line.x) + d.line.width < max_length && std::abs(d.line.y) < max_length))
    return;
  cairo_save(cr);
  if (!d.skip.empty()) {
    // The skipped rects cut out of a rect around the line, by the even-odd rule.
    const Rect b = decoration_bounds(d);
    cairo_new_path(cr);
    cairo_rectangle(cr, b.x - 2, b.y - 2, b.width + 4, b.height + 4);
    for (const Rect& r : d.skip) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  set_color(cr, d.color);
  switch (d.style) {
    case DecorationStyle::solid:
    case DecorationStyle::double_: {
      cairo_new_path(cr);
      Rect r = solid_rect(d.line, d.line.y);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      if (d.style == DecorationStyle::double_) {
        r = solid_rect(d.line, d.line.y + d.double_offset);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      }
      cairo_fill(cr);
      break;
    }
    case DecorationStyle::dotted:
    case DecorationStyle::dashed:
      stroke_dashes(cr, d);
      break;
    case DecorationStyle::wavy:
      stroke_wave(cr, d);
      break;
  }
  cairo_restore(cr);
}

void stroke_glyphs(cairo_t* cr, const StrokeGlyphs& item) {
  const GlyphRun& run = item.run;
  if (!run.face || run.color.a == 0 || !(item.stroke_width > 0 && item.stroke_width < max_length) ||
      !(run.size_px > 0 && run.size_px < max_length))
    return;
  std::vector<cairo_glyph_t> glyphs;
  for (const GlyphPosition& g : run.glyphs) {
    if (std::abs(g.x) < max_length && std::abs(g.y) < max_length) glyphs.push_back({g.id, g.x, g.y});
  }
  cairo_font_face_t* face = run.face->cairo_face();
  if (glyphs.empty() || !face) return;
  auto lock = run.face->lock();
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, run.size_px);
  cairo_new_path(cr);
  cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  set_color(cr, run.color);
  cairo_set_line_width(cr, item.stroke_width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
}

}  // namespace internal
}  // namespace htmldraw::paint
