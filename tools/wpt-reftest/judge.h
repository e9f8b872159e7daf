// The suite's rule for a pair: pixel-identical pages, or within the test's `<meta name=fuzzy>` ranges of
// largest channel difference and number of differing pixels; a mismatch pair passes when they differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "htmldraw/paint/raster.h"

namespace wpt {

struct Range {
  std::uint32_t low = 0, high = 0;
};
struct Fuzzy {
  Range max_difference, total_pixels;
};

// "maxDifference=0-2;totalPixels=0-300", the names optional, a single number N meaning N-N; "-" or empty
// is none (identical pages only); unreadable text is none too.
std::optional<Fuzzy> parse_fuzzy(std::string_view text);

struct Difference {
  std::uint32_t max_channel = 0;  // the largest difference of one channel, over white
  std::uint32_t pixels = 0;       // pixels that differ at all
};
Difference compare(const htmldraw::paint::Picture& a, const htmldraw::paint::Picture& b);

bool passes(const Difference& difference, bool match, const std::optional<Fuzzy>& fuzzy);

}  // namespace wpt
