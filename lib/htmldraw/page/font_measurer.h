// The layout's text measurer over a FontCollection: CSS font matching, HarfBuzz shaping and UAX #14
// breaks from the text stage, with the matches and shaped runs of one page cached.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "htmldraw/layout/text_measurer.h"
#include "htmldraw/page/shape_cache.h"
#include "htmldraw/text/font_collection.h"
#include "htmldraw/text/shaper.h"

namespace htmldraw::page {

class FontMeasurer final : public layout::TextMeasurer {
 public:
  // With `kept`, runs shaped for earlier pages with the same fonts are taken from it, and new ones added.
  explicit FontMeasurer(const text::FontCollection& fonts, ShapeCache* kept = nullptr)
      : fonts_(fonts), kept_(kept) {}

  layout::FontMetrics metrics(const layout::FontDescription& font) override;
  double x_height(const layout::FontDescription& font) override;
  float measure_advance(std::string_view text, const layout::FontDescription& font) override;
  std::vector<layout::BreakOpportunity> break_opportunities(std::string_view text) override;

  // The faces the shaper walks for this font, best first; empty when no family of it is loaded.
  const std::vector<const text::Face*>& faces_for(const layout::FontDescription& font);
  // The run of `text` in `font`, shaped when first asked for; valid as long as the measurer.
  const text::ShapedRun& shape(std::string_view text, const layout::FontDescription& font);

 private:
  // Looked up by a key's view, so a run's key (the font's, then the text) finds its faces by its front.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  static std::string key_of(const layout::FontDescription& font);
  const std::vector<const text::Face*>& faces_for(std::string_view key, const layout::FontDescription& font);

  const text::FontCollection& fonts_;
  ShapeCache* kept_;
  std::unordered_map<std::string, std::vector<const text::Face*>, KeyHash, std::equal_to<>> faces_;
  // By font key, then the text; shared with kept_, which copies no glyphs.
  std::unordered_map<std::string, std::shared_ptr<const text::ShapedRun>> shaped_;
};

}  // namespace htmldraw::page
