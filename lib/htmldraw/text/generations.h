// Values by a text key kept in two generations, for caches of shaped text that must stay bounded however
// many distinct texts pass through them: the caller locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace htmldraw::text {

// Once the newer generation holds `size` values it becomes the older and the older goes; a value found
// in the older moves to the newer, so what is still used outlives the older. Never more than 2 × size.
template <typename Value>
class Generations {
 public:
  explicit Generations(std::size_t size) : size_(size) {}

  // Null when neither generation has it; valid until the next keep() or find().
  Value* find(std::string_view key) {
    if (auto it = newer_.find(key); it != newer_.end()) return &it->second;
    auto old = older_.find(key);
    if (old == older_.end()) return nullptr;
    auto node = older_.extract(old);
    make_room();
    return &newer_.insert(std::move(node)).position->second;
  }

  void keep(std::string_view key, Value value) {
    if (auto old = older_.find(key); old != older_.end()) older_.erase(old);
    auto it = newer_.find(key);
    if (it != newer_.end()) {
      it->second = std::move(value);
      return;
    }
    make_room();
    newer_.emplace(std::string(key), std::move(value));
  }

  // A generation never shrinks: a page as large as the largest seen finds its values again.
  void grow_to(std::size_t size) { size_ = std::max(size_, size); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using Map = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

  void make_room() {
    if (newer_.size() < size_) return;
    older_ = std::move(newer_);
    newer_ = Map();
  }

  Map newer_, older_;
  std::size_t size_;
};

}  // namespace htmldraw::text
