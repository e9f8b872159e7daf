// ch, ex, cap and ic from the loaded fonts: the first available face of a family list, asked once per
// family list, weight and style.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "htmldraw/style/font_units.h"
#include "htmldraw/text/font_collection.h"

namespace htmldraw::page {

class FontUnits final : public style::FontUnitSource {
 public:
  explicit FontUnits(const text::FontCollection& fonts) : fonts_(fonts) {}
  css::FontUnitRatios ratios(const std::vector<std::string>& families, int weight, bool italic) override;

 private:
  const text::FontCollection& fonts_;
  std::unordered_map<std::string, css::FontUnitRatios> cache_;
};

// The face's own ratios; where it lacks a figure, the browser's fallbacks (0.5 em for ch when there is
// no "0", the x glyph's height or 0.56 of the ascent for ex, the ascent for cap, 1 em for ic).
css::FontUnitRatios face_unit_ratios(const text::Face& face);

}  // namespace htmldraw::page
