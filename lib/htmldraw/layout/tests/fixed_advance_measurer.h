// A text measurer for a font whose every glyph is a square of the font size (as the Ahem test font is):
// ascent 0.8 em, descent 0.2 em; lines break after spaces and U+200B.
#pragma once

#include <string_view>
#include <vector>

#include "htmldraw/layout/text_measurer.h"

namespace htmldraw::layout::testing {

class FixedAdvanceMeasurer final : public TextMeasurer {
 public:
  FontMetrics metrics(const FontDescription& font) override { return {font.size * 0.8, font.size * 0.2, 0}; }

  float measure_advance(std::string_view text, const FontDescription& font) override {
    double width = 0;
    for (std::size_t i = 0; i < text.size();) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      bool zero_width = text.substr(i, len) == "\u200B";
      if (!zero_width) width += font.size + font.letter_spacing;
      i += len;
    }
    return static_cast<float>(width);
  }

  std::vector<BreakOpportunity> break_opportunities(std::string_view text) override {
    std::vector<BreakOpportunity> breaks;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] != ' ') breaks.push_back({i + 1, false});
      if (text[i] == '\n') breaks.push_back({i + 1, true});
      if (text.substr(i, 3) == "\u200B" && i + 3 < text.size()) breaks.push_back({i + 3, false});
    }
    return breaks;
  }
};

}  // namespace htmldraw::layout::testing
