// Shaped runs kept from one page to the next drawn with the same fonts: most of a dashboard's text is
// the same from one frame to the next, and shaping it again is most of what measuring text costs.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "htmldraw/text/shaper.h"

namespace htmldraw::page {

// Runs by a FontMeasurer's key (the font's fields, then the text). Its glyphs point into the faces of
// the one FontCollection they were shaped with: whoever keeps the cache keeps it beside those fonts.
// Safe to share between threads. Runs are kept in two generations: once the newer holds MAX_RUNS runs
// it becomes the older and the older goes, and a run found in the older moves to the newer. A page of up
// to MAX_RUNS runs drawn again finds them all, however many pages came before it, and the cache never
// holds more than twice that.
class ShapeCache {
 public:
  static constexpr std::size_t MAX_RUNS = 2048;

  // Runs are shared, never copied: a page's measurer holds the ones it uses.
  std::shared_ptr<const text::ShapedRun> find(const std::string& key) const;
  void keep(const std::string& key, std::shared_ptr<const text::ShapedRun> run);

 private:
  using Runs = std::unordered_map<std::string, std::shared_ptr<const text::ShapedRun>>;
  // With mutex_ held: makes room for one more run in runs_.
  void make_room() const;

  mutable std::mutex mutex_;
  mutable Runs runs_;   // the newer generation
  mutable Runs older_;  // the one before
};

}  // namespace htmldraw::page
