// The shaped runs kept across pages.
#include "htmldraw/page/shape_cache.h"

namespace htmldraw::page {

std::optional<text::ShapedRun> ShapeCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(key);
  if (it == runs_.end()) return std::nullopt;
  return it->second;
}

void ShapeCache::keep(const std::string& key, const text::ShapedRun& run) {
  std::lock_guard lock(mutex_);
  // A page whose text changes every frame would otherwise grow it without end.
  if (runs_.size() >= MAX_RUNS) runs_.clear();
  runs_.insert_or_assign(key, run);
}

}  // namespace htmldraw::page
