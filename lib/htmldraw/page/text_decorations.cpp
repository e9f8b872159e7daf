// Text decorations per CSS Text Decoration 3: each decorating box's lines drawn over its text in its
// own colour, style and thickness, an underline placed by the decorating box's font, the ink skipped.
#include "htmldraw/page/text_decorations.h"

#include <algorithm>
#include <cmath>

#include "htmldraw/page/box_effects.h"
#include "htmldraw/paint/decoration.h"

namespace htmldraw::page {
namespace {

using style::DecorationLength;

// The most a skipped gap reaches past the ink on each side.
constexpr float kMaxInkDilation = 13;

paint::DecorationStyle paint_style(style::DecorationStyle s) {
  using S = style::DecorationStyle;
  switch (s) {
    case S::double_:
      return paint::DecorationStyle::double_;
    case S::dotted:
      return paint::DecorationStyle::dotted;
    case S::dashed:
      return paint::DecorationStyle::dashed;
    case S::wavy:
      return paint::DecorationStyle::wavy;
    case S::solid:
      break;
  }
  return paint::DecorationStyle::solid;
}

// The decorating box's font: what sizes and places its lines.
struct DecoratingFont {
  float size = 16;
  float ascent = 0;  // rounded, as layout uses it
  text::UnderlineMetrics underline;
};

std::optional<DecoratingFont> font_of(FontMeasurer& measurer, const layout::FontDescription& font) {
  const auto& faces = measurer.faces_for(font);
  if (faces.empty()) return std::nullopt;
  DecoratingFont f;
  f.size = static_cast<float>(font.size);
  f.underline = faces.front()->underline_metrics(f.size);
  f.ascent = faces.front()->metrics(f.size).ascent;
  return f;
}

layout::FontDescription description_of(const style::ComputedStyle& s) {
  layout::FontDescription d;
  d.families = s.font_family;
  d.weight = s.font_weight;
  d.italic = s.font_style != style::FontStyle::normal;
  d.size = s.font_size;
  return d;
}

// text-decoration-thickness: auto is a tenth of the font size; a length is rounded; never under 1 px.
float thickness_of(const DecorationLength& t, const DecoratingFont& f) {
  float px = f.size / 10;
  if (t.kind == DecorationLength::Kind::from_font && f.underline.thickness) px = *f.underline.thickness;
  if (t.kind == DecorationLength::Kind::length) px = std::round(t.length.resolve(f.size));
  return std::max(1.0f, px);
}

// The underline's top below the decorating box's content-area top.
float underline_offset(const style::AppliedDecoration& d, const DecoratingFont& f, float thickness) {
  const DecorationLength& o = d.underline_offset;
  const float offset = o.kind == DecorationLength::Kind::length ? o.length.resolve(f.size) : 0;
  // A fixed offset is the whole gap; otherwise at least a pixel, more under a thick line.
  const bool fixed = o.kind == DecorationLength::Kind::length && !o.length.has_percent();
  const float gap = fixed ? 0 : std::max(1.0f, std::ceil(thickness / 2));
  const float auto_offset = f.ascent + gap + std::round(offset);
  using P = style::UnderlinePosition;
  switch (d.underline_position) {
    case P::from_font:
      if (f.underline.position) return std::round(f.underline.ascent + *f.underline.position + offset);
      return auto_offset;
    case P::under: {
      // A pixel below the em box, the box's ascent and descent scaled to add up to the font size.
      const float sum = f.underline.ascent + f.underline.descent;
      const float em_descent = sum > 0 ? f.size * f.underline.descent / sum : 0;
      return std::floor(f.ascent + em_descent + std::round(offset)) + 1;
    }
    case P::auto_:
      break;
  }
  return auto_offset;
}

// Rects cut out of the line where the glyphs' ink crosses it: each glyph's span within the line's
// band (less half a pixel top and bottom), widened by the line's thickness.
std::vector<paint::Rect> skipped_ink(const paint::DrawDecoration& line,
                                     std::span<const paint::GlyphRun> runs) {
  std::vector<paint::Rect> skip;
  const paint::Rect b = paint::decoration_bounds(line);
  const float top = b.y + 0.5f, bottom = b.y + b.height - 0.5f;
  if (!(bottom > top)) return skip;
  const float dilation = std::min(line.line.height, kMaxInkDilation);
  for (const paint::GlyphRun& run : runs) {
    for (const paint::GlyphPosition& g : run.glyphs) {
      auto span = run.face->ink_span(g.id, run.size_px, top - g.y, bottom - g.y);
      if (!span) continue;
      skip.push_back(
          {g.x + span->left - dilation, top - 1, span->right - span->left + 2 * dilation, bottom - top + 2});
    }
  }
  return skip;
}

}  // namespace

void add_text_decorations(paint::DisplayList& list, FontMeasurer& measurer, const DecoratedText& text,
                          DecorationLayer layer) {
  if (text.style.applied_decorations.empty() || !(text.width > 0)) return;
  const auto own = font_of(measurer, text.font);
  if (!own) return;
  // Lines through and overlines stand on the text's own content area.
  const float text_top = text.baseline - own->ascent;
  for (const style::AppliedDecoration& d : text.style.applied_decorations) {
    const style::ComputedStyle& box = d.decorating_style ? *d.decorating_style : text.style;
    const auto font = d.decorating_style ? font_of(measurer, description_of(box)) : own;
    if (!font) continue;
    const float thickness = thickness_of(d.lines.thickness, *font);
    const paint::Color color = color_of(d.lines.color);
    auto add = [&](float top, float double_offset, float wavy_offset, bool skips_ink) {
      paint::DrawDecoration line{{text.x, top, text.width, thickness},
                                 paint_style(d.lines.style),
                                 double_offset,
                                 wavy_offset,
                                 color,
                                 {}};
      if (skips_ink && text.style.text_decoration_skip_ink == style::SkipInk::auto_)
        line.skip = skipped_ink(line, text.runs);
      list.add(std::move(line));
    };
    const float doubled = thickness + 1;
    if (layer == DecorationLayer::beneath_text) {
      if (d.lines.underline) {
        // Placed from the decorating box's content area, which shares the text's baseline.
        const float box_top = text.baseline - font->ascent;
        add(box_top + underline_offset(d, *font, thickness), doubled, doubled, true);
      }
      if (d.lines.overline) {
        add(text_top - std::floor(thickness), -doubled, -doubled, true);
      }
    } else if (d.lines.line_through) {
      add(text_top + 2 * font->underline.ascent / 3 - thickness / 2, std::floor(doubled), 0, false);
    }
  }
}

}  // namespace htmldraw::page
