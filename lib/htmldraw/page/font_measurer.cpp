// Text measuring for layout through the text stage.
#include "htmldraw/page/font_measurer.h"

#include "htmldraw/page/font_units.h"
#include "htmldraw/page/small_caps.h"
#include "htmldraw/text/line_break.h"

namespace htmldraw::page {

namespace {

template <typename T>
void append_bytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

// The description's fields as their bytes, each family after its length: a key made many times a page,
// where formatting numbers as text would cost more than the lookup it serves.
std::string FontMeasurer::key_of(const layout::FontDescription& font) {
  std::string key;
  key.reserve(32 + font.features.size() * 8 + font.families.size() * 16);
  append_bytes(key, font.weight);
  append_bytes(key, font.italic);
  append_bytes(key, font.size);
  append_bytes(key, font.letter_spacing);
  append_bytes(key, font.word_spacing);
  append_bytes(key, font.features.size());
  for (const css::FontFeature& f : font.features) {
    append_bytes(key, f.tag);
    append_bytes(key, f.value);
  }
  append_bytes(key, font.families.size());
  for (const auto& family : font.families) {
    append_bytes(key, family.size());
    key += family;
  }
  return key;
}

const std::vector<const text::Face*>& FontMeasurer::faces_for(const layout::FontDescription& font) {
  return faces_for(key_of(font), font);
}

const std::vector<const text::Face*>& FontMeasurer::faces_for(std::string_view key,
                                                              const layout::FontDescription& font) {
  auto it = faces_.find(key);
  if (it == faces_.end()) {
    text::FontQuery query{font.families, font.weight,
                          font.italic ? text::FontStyle::italic : text::FontStyle::normal};
    it = faces_.emplace(std::string(key), fonts_.match(query)).first;
  }
  return it->second;
}

layout::FontMetrics FontMeasurer::metrics(const layout::FontDescription& font) {
  const auto& faces = faces_for(font);
  if (faces.empty()) {
    // No font loaded at all: the text draws nothing, but lines keep a height like the font size.
    return {font.size * 0.8, font.size * 0.2, 0};
  }
  auto m = text::primary_metrics(faces, static_cast<float>(font.size));
  return {m.ascent, m.descent, m.line_gap};
}

double FontMeasurer::x_height(const layout::FontDescription& font) {
  const auto& faces = faces_for(font);
  if (faces.empty()) return TextMeasurer::x_height(font);
  return face_unit_ratios(*faces.front()).ex * font.size;
}

// Layout measures a text and painting then draws it: both come here, so each text is shaped once a page.
const text::ShapedRun& FontMeasurer::shape(std::string_view text, const layout::FontDescription& font) {
  std::string key = key_of(font);
  const std::size_t font_bytes = key.size();
  key += text;
  if (auto it = shaped_.find(key); it != shaped_.end()) return *it->second;
  std::shared_ptr<const text::ShapedRun> run = kept_ ? kept_->find(key) : nullptr;
  if (!run) {
    text::ShapeOptions options;
    options.size_px = static_cast<float>(font.size);
    options.letter_spacing = static_cast<float>(font.letter_spacing);
    options.word_spacing = static_cast<float>(font.word_spacing);
    options.features = font.features;
    const auto& faces = faces_for(std::string_view(key).substr(0, font_bytes), font);
    auto synthetic = shape_synthetic_small_caps(text, faces, options);
    run = std::make_shared<const text::ShapedRun>(
        synthetic ? std::move(*synthetic)
                  : text::shape(text, faces, options, kept_ ? &kept_->pieces() : nullptr));
    if (kept_) kept_->keep(key, run, shaped_.size() + 1);
  }
  return *shaped_.emplace(std::move(key), std::move(run)).first->second;
}

float FontMeasurer::measure_advance(std::string_view text, const layout::FontDescription& font) {
  return shape(text, font).width;
}

std::vector<layout::BreakOpportunity> FontMeasurer::break_opportunities(std::string_view text) {
  std::vector<layout::BreakOpportunity> out;
  for (const auto& b : text::line_breaks(text)) out.push_back({b.offset, b.mandatory});
  return out;
}

}  // namespace htmldraw::page
