// Shaped runs kept from one page to the next drawn with the same fonts: most of a dashboard's text is
// the same from one frame to the next, and shaping it again is most of what measuring text costs.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "htmldraw/text/generations.h"
#include "htmldraw/text/piece_cache.h"
#include "htmldraw/text/shaper.h"

namespace htmldraw::page {

// Runs by a FontMeasurer's key (the font's fields, then the text). Its glyphs point into the faces of
// the one FontCollection they were shaped with: whoever keeps the cache keeps it beside those fonts.
// Safe to share between threads. Runs are kept in two generations: once the newer holds a generation's
// runs it becomes the older and the older goes, and a run found in the older moves to the newer. A
// generation holds MAX_RUNS runs, or as many as the largest page kept so far (up to MAX_PAGE_RUNS): a page
// drawn again finds all its runs, however many pages came before it, and the cache never holds more
// than two generations. Beside the runs it keeps the words of runs, to build runs it hasn't seen from.
class ShapeCache {
 public:
  static constexpr std::size_t MAX_RUNS = 2048;
  static constexpr std::size_t MAX_PAGE_RUNS = 16 * MAX_RUNS;

  // Runs are shared, never copied: a page's measurer holds the ones it uses.
  std::shared_ptr<const text::ShapedRun> find(const std::string& key) const;
  // `page_runs`: the runs of the page that keeps it, so far.
  void keep(const std::string& key, std::shared_ptr<const text::ShapedRun> run, std::size_t page_runs = 0);

  text::PieceCache& pieces() { return pieces_; }

 private:
  mutable std::mutex mutex_;
  mutable text::Generations<std::shared_ptr<const text::ShapedRun>> runs_{MAX_RUNS};
  text::PieceCache pieces_;
};

}  // namespace htmldraw::page
