// Text measuring for layout through the text stage.
#include "htmldraw/page/font_measurer.h"

#include <fmt/format.h>

#include "htmldraw/text/line_break.h"

namespace htmldraw::page {

std::string FontMeasurer::key_of(const layout::FontDescription& font) {
  std::string key = fmt::format("{}|{}|{}|{}|", font.weight, font.italic, font.size, font.letter_spacing);
  for (const css::FontFeature& f : font.features) key += fmt::format("{:x}={},", f.tag, f.value);
  key += '|';
  for (const auto& family : font.families) {
    key += family;
    key += ',';
  }
  return key;
}

const std::vector<const text::Face*>& FontMeasurer::faces_for(const layout::FontDescription& font) {
  auto key = key_of(font);
  auto it = faces_.find(key);
  if (it == faces_.end()) {
    text::FontQuery query{font.families, font.weight,
                          font.italic ? text::FontStyle::italic : text::FontStyle::normal};
    it = faces_.emplace(key, fonts_.match(query)).first;
  }
  return it->second;
}

layout::FontMetrics FontMeasurer::metrics(const layout::FontDescription& font) {
  const auto& faces = faces_for(font);
  if (faces.empty()) {
    // No font of the family: the text draws nothing, but lines keep a height like the font size.
    return {font.size * 0.8, font.size * 0.2, 0};
  }
  auto m = text::primary_metrics(faces, static_cast<float>(font.size));
  return {m.ascent, m.descent, m.line_gap};
}

text::ShapedRun FontMeasurer::shape(std::string_view text, const layout::FontDescription& font) {
  text::ShapeOptions options;
  options.size_px = static_cast<float>(font.size);
  options.letter_spacing = static_cast<float>(font.letter_spacing);
  options.features = font.features;
  return text::shape(text, faces_for(font), options);
}

float FontMeasurer::measure_advance(std::string_view text, const layout::FontDescription& font) {
  std::string key = key_of(font);
  key += '\x1f';
  key += text;
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  float width = shape(text, font).width;
  widths_.emplace(std::move(key), width);
  return width;
}

std::vector<layout::BreakOpportunity> FontMeasurer::break_opportunities(std::string_view text) {
  std::vector<layout::BreakOpportunity> out;
  for (const auto& b : text::line_breaks(text)) out.push_back({b.offset, b.mandatory});
  return out;
}

}  // namespace htmldraw::page
