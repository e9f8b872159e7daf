// Font-relative units read from the face's tables through HarfBuzz, in font units over units per em.
#include "htmldraw/page/font_units.h"

#include <hb-ot.h>
#include <hb.h>

#include <fmt/format.h>

namespace htmldraw::page {
namespace {

// Gives nothing when the face maps no glyph to `code`, so each caller picks its own fallback.
// Dividing by `em` yields a ratio only while the font's scale is its units per em: an advance of
// 1139 at 2048 units is about 0.556.
std::optional<double> advance_of(hb_font_t* font, char32_t code, double em) {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font, code, &glyph)) return std::nullopt;
  return hb_font_get_glyph_h_advance(font, glyph) / em;
}

std::optional<double> metric_of(hb_font_t* font, hb_ot_metrics_tag_t tag, double em) {
  hb_position_t position = 0;
  // A figure of zero or less counts as absent, so the caller's fallback applies and no unit
  // collapses to nothing.
  if (!hb_ot_metrics_get_position(font, tag, &position) || position <= 0) return std::nullopt;
  return position / em;
}

}  // namespace

css::FontUnitRatios face_unit_ratios(const text::Face& face) {
  hb_font_t* font = face.hb_font();
  css::FontUnitRatios out;
  // This also keeps every division by `em` below away from zero.
  if (font == nullptr || face.units_per_em() <= 0) return out;
  const double em = face.units_per_em();
  // Read first because both ex and cap may fall back on it.
  const double ascent = metric_of(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, em).value_or(0.8);
  out.ch = advance_of(font, U'0', em).value_or(0.5);
  if (auto x_height = metric_of(font, HB_OT_METRICS_TAG_X_HEIGHT, em)) {
    out.ex = *x_height;
  } else {
    hb_codepoint_t x = 0;
    hb_glyph_extents_t extents{};
    // y_bearing is the top of the glyph's ink above the baseline. When this fails too, an ascent
    // of 0.8 gives an ex of 0.448.
    if (hb_font_get_nominal_glyph(font, U'x', &x) && hb_font_get_glyph_extents(font, x, &extents) &&
        extents.y_bearing > 0) {
      out.ex = extents.y_bearing / em;
    } else {
      out.ex = ascent * 0.56;
    }
  }
  out.cap = metric_of(font, HB_OT_METRICS_TAG_CAP_HEIGHT, em).value_or(ascent);
  out.ic = advance_of(font, U'\u6C34', em).value_or(1.0);
  return out;
}

// Family order is part of the key, since another order can match another first face: weight 400,
// upright, families A and B make "400|false|A,B,".
css::FontUnitRatios FontUnits::ratios(const std::vector<std::string>& families, int weight, bool italic) {
  std::string key = fmt::format("{}|{}|", weight, italic);
  for (const std::string& family : families) {
    key += family;
    key += ',';
  }
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  text::FontQuery query{families, weight, italic ? text::FontStyle::italic : text::FontStyle::normal};
  const std::vector<const text::Face*> faces = fonts_.match(query);
  css::FontUnitRatios out = faces.empty() ? css::FontUnitRatios{} : face_unit_ratios(*faces.front());
  cache_.emplace(std::move(key), out);
  return out;
}

}  // namespace htmldraw::page
