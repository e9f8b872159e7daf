// The shaped runs kept across pages.
#include "htmldraw/page/shape_cache.h"

#include <algorithm>

namespace htmldraw::page {

std::shared_ptr<const text::ShapedRun> ShapeCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = runs_.find(key); it != runs_.end()) return it->second;
  auto old = older_.find(key);
  if (old == older_.end()) return nullptr;
  std::shared_ptr<const text::ShapedRun> run = old->second;
  // Still in use: into the newer generation, so that it outlives the older.
  auto node = older_.extract(old);
  make_room();
  runs_.insert(std::move(node));
  return run;
}

void ShapeCache::keep(const std::string& key, std::shared_ptr<const text::ShapedRun> run,
                      std::size_t page_runs) {
  std::lock_guard lock(mutex_);
  generation_ = std::max(generation_, std::min(page_runs, MAX_PAGE_RUNS));
  older_.erase(key);
  if (!runs_.contains(key)) make_room();
  runs_.insert_or_assign(key, std::move(run));
}

void ShapeCache::make_room() const {
  // A page whose text changes every frame would otherwise grow it without end.
  if (runs_.size() < generation_) return;
  older_ = std::move(runs_);
  runs_ = Runs();
}

}  // namespace htmldraw::page
