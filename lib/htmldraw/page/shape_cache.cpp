// The shaped runs kept across pages.
#include "htmldraw/page/shape_cache.h"

#include <algorithm>

namespace htmldraw::page {

std::shared_ptr<const text::ShapedRun> ShapeCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto* run = runs_.find(key);
  return run ? *run : nullptr;
}

void ShapeCache::keep(const std::string& key, std::shared_ptr<const text::ShapedRun> run,
                      std::size_t page_runs) {
  std::lock_guard lock(mutex_);
  // A page whose text changes every frame would otherwise grow it without end.
  runs_.grow_to(std::min(page_runs, MAX_PAGE_RUNS));
  runs_.keep(key, std::move(run));
}

}  // namespace htmldraw::page
