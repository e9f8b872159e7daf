// What the cascade asks of the fonts for ch, ex, cap and ic: the ratios of the first available font of
// an element's family list. The page stage answers from the loaded fonts; without it the browser's
// fallbacks hold.
#pragma once

#include <string>
#include <vector>

#include "htmldraw/css/values.h"

namespace htmldraw::style {

class FontUnitSource {
 public:
  virtual ~FontUnitSource() = default;
  virtual css::FontUnitRatios ratios(const std::vector<std::string>& families, int weight, bool italic) = 0;
};

}  // namespace htmldraw::style
