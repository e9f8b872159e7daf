// Pixels the rasteriser worked out for one frame and can use again in the next (blurred shadow masks,
// the colours of radial and conic gradients), found by everything that went into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace htmldraw::paint {

// Bytes a resize adds are left as they are: a block drawn whole needn't be cleared first.
struct UnclearedBytes : std::allocator<std::uint8_t> {
  template <class U>
  struct rebind {
    using other = UnclearedBytes;
  };
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A block of pixels as the rasteriser keeps it: rows of `stride` bytes.
struct CachedPixels {
  int width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t, UnclearedBytes> bytes;
};

// Kept by whoever draws the same kind of page again and again, and handed to every raster. Safe to
// share between threads; what it hands out is never changed. The least recently used blocks go first
// once the budget is spent. Glyph runs are found by their face's address, so a cache must not outlive
// the font collection its pages draw with (keep one beside the fonts).
class RasterCache {
 public:
  static constexpr std::size_t default_max_bytes = 16u << 20;

  explicit RasterCache(std::size_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}
  RasterCache(const RasterCache&) = delete;
  RasterCache& operator=(const RasterCache&) = delete;

  std::shared_ptr<const CachedPixels> find(const std::string& key);
  void store(std::string key, std::shared_ptr<const CachedPixels> pixels);

  // Whether the block of `key`, not found, is worth making to keep where drawing straight in gives the
  // same pixels: only when `key` was asked for before. A page drawn once (a new page every frame) then
  // doesn't pay for keeping what no later page asks for; a page drawn again keeps it the second time.
  bool asked_before(const std::string& key);

  std::size_t bytes() const;
  std::size_t entries() const;

 private:
  struct Entry {
    std::shared_ptr<const CachedPixels> pixels;
    std::uint64_t used = 0;
  };
  void evict_locked();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_set<std::size_t> asked_;  // hashes of the keys asked_before was asked about
  std::uint64_t clock_ = 0;
  std::size_t bytes_ = 0;
  std::size_t max_bytes_;
};

}  // namespace htmldraw::paint
