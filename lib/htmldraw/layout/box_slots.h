// Values kept per box, for the tables layout and painting fill for a page's boxes every frame: looked up by
// the box's place in its finished tree rather than hashed by address, so no node is made or freed per box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "htmldraw/layout/box.h"

namespace htmldraw::layout {

// The boxes of one subtree of a finished tree, numbered from 0 in tree order.
struct BoxRange {
  const Box* tree = nullptr;
  std::size_t first = 0;
  std::size_t size = 0;

  static BoxRange subtree_of(const Box& box) {
    if (box.index() == Box::kNoIndex) return {};
    return {box.tree_root(), box.index(), box.subtree_size()};
  }
  // The box's number in the range; kNoIndex for a box outside it (in another tree, or in none).
  std::size_t slot(const Box& box) const {
    std::size_t at = box.index() - first;
    return at < size && box.tree_root() == tree ? at : Box::kNoIndex;
  }
};

// At most one T per box. Boxes of the range it covers sit in a table by their number; any other box (one
// restyled for a first line, in no tree) is kept aside in a map. References stay valid as values are added,
// as a map's do.
template <typename T>
class BoxSlots {
 public:
  BoxSlots() = default;
  explicit BoxSlots(const BoxRange& range) : range_(range) {}

  // Covers `range` from now on; slots that already hold values keep them aside.
  void cover(const BoxRange& range) {
    if (!values_ && others_.empty()) range_ = range;
  }

  // The value kept for `box`, made empty when there is none.
  T& operator[](const Box& box) {
    const std::size_t at = range_.slot(box);
    if (at == Box::kNoIndex) return others_[&box];
    if (place_.empty()) place_.resize(range_.size, 0);
    std::uint32_t& place = place_[at];
    if (place == 0) {
      if (!values_) values_.emplace();
      values_->emplace_back();
      place = static_cast<std::uint32_t>(values_->size());
    }
    return (*values_)[place - 1];
  }

  const T* find(const Box& box) const {
    const std::size_t at = range_.slot(box);
    if (at == Box::kNoIndex) {
      auto it = others_.find(&box);
      return it == others_.end() ? nullptr : &it->second;
    }
    if (place_.empty() || place_[at] == 0) return nullptr;
    return &(*values_)[place_[at] - 1];
  }

 private:
  BoxRange range_;
  std::vector<std::uint32_t> place_;     // per box of the range: 1 + its value's place in values_, 0 for none
  std::optional<std::deque<T>> values_;  // made with the first value: an empty deque allocates
  std::unordered_map<const Box*, T> others_;
};

}  // namespace htmldraw::layout
