// Shaped runs kept from one page to the next drawn with the same fonts: most of a dashboard's text is
// the same from one frame to the next, and shaping it again is most of what measuring text costs.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "htmldraw/text/shaper.h"

namespace htmldraw::page {

// Runs by a FontMeasurer's key (the font's fields, then the text). Its glyphs point into the faces of
// the one FontCollection they were shaped with: whoever keeps the cache keeps it beside those fonts.
// Safe to share between threads; once it holds MAX_RUNS runs it starts again empty.
class ShapeCache {
 public:
  static constexpr std::size_t MAX_RUNS = 1024;

  std::optional<text::ShapedRun> find(const std::string& key) const;
  void keep(const std::string& key, const text::ShapedRun& run);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, text::ShapedRun> runs_;
};

}  // namespace htmldraw::page
