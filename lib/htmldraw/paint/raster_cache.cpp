// The raster cache: a map from input bytes to pixel blocks, least recently used out first.
#include "htmldraw/paint/raster_cache.h"

#include <algorithm>
#include <functional>

namespace htmldraw::paint {

std::shared_ptr<const CachedPixels> RasterCache::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  it->second.used = ++clock_;
  return it->second.pixels;
}

void RasterCache::store(std::string key, std::shared_ptr<const CachedPixels> pixels) {
  if (!pixels) return;
  const std::size_t size = pixels->bytes.size() + key.size();
  if (size > max_bytes_) return;
  std::lock_guard lock(mutex_);
  auto [it, added] = entries_.try_emplace(std::move(key));
  if (!added) bytes_ -= it->second.pixels->bytes.size() + it->first.size();
  it->second = {std::move(pixels), ++clock_};
  bytes_ += size;
  evict_locked();
}

bool RasterCache::asked_before(const std::string& key) {
  // Keys asked about once and never again are most of them on pages that change every frame: the set
  // starts again rather than grow. A hash shared by two keys only keeps a block one drawing early.
  constexpr std::size_t max_asked = 4096;
  const std::size_t hash = std::hash<std::string>{}(key);
  std::lock_guard lock(mutex_);
  if (asked_.size() >= max_asked) asked_.clear();
  return !asked_.insert(hash).second;
}

void RasterCache::evict_locked() {
  while (bytes_ > max_bytes_ && !entries_.empty()) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    });
    bytes_ -= oldest->second.pixels->bytes.size() + oldest->first.size();
    entries_.erase(oldest);
  }
}

std::size_t RasterCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t RasterCache::entries() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace htmldraw::paint
