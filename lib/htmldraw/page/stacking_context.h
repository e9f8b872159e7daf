// Painting order (CSS 2 Appendix E): which boxes form stacking contexts, the positioned layers each
// stacking context paints after its in-flow content, and which overflow clips reach a box.
#pragma once

#include <functional>
#include <vector>

#include "htmldraw/layout/box.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::page {

// How one box takes part in painting order.
struct Layering {
  bool stacking_context = false;  // a real one, painted as a whole at its z
  bool positioned = false;        // painted in the positioned layer even without a stacking context
  int z = 0;                      // z-index, 0 for auto
};

using LayeringOf = std::function<Layering(const layout::Box&)>;

// A box's children in painting order: a flex or grid container's items in order-modified document order
// (by `order`, ties in tree order), any other box's in tree order. Sorted only when an order is set.
class PaintingChildren {
 public:
  explicit PaintingChildren(const layout::Box& box);
  template <class F>
  void each(F&& f) const {
    if (sorted_.empty()) {
      for (const auto& child : box_.children()) f(*child);
    } else {
      for (const layout::Box* child : sorted_) f(*child);
    }
  }
  template <class F>
  void each_reversed(F&& f) const {
    if (sorted_.empty()) {
      const auto& children = box_.children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) f(**it);
    } else {
      for (auto it = sorted_.rbegin(); it != sorted_.rend(); ++it) f(**it);
    }
  }

 private:
  const layout::Box& box_;
  std::vector<const layout::Box*> sorted_;
};

// Transforms, perspective, preserve-3d, filters and backdrop filters make a stacking context and hold
// fixed descendants.
bool has_transform_or_filter(const style::ComputedStyle& style);

// Whether the `clip` property clips this box: a rect() on an absolutely positioned one.
bool clips_rect(const style::ComputedStyle& style);

// The layering of an element box with this computed style; `root` for the root element.
Layering layering_for(const layout::Box& box, const style::ComputedStyle& style, bool root);

// What a stacking context paints after its backgrounds and in-flow content: stacking contexts with negative
// z-index (painted before that content), positioned boxes and stacking contexts at z 0 or auto in tree
// order, then positive z-index ones. Each list is sorted by z, ties kept in tree order. A positioned box
// without a context of its own is listed here, and so are the positioned boxes inside it.
struct StackingLayers {
  std::vector<const layout::Box*> negative, zero, positive;
};
StackingLayers collect_stacking_layers(const layout::Box& root, const LayeringOf& layering_of);

// The next box up the containing-block chain: the parent for boxes in flow, the nearest positioned ancestor
// for absolute ones, none (the viewport) for fixed ones unless a transform holds them. A clip on a box
// reaches exactly the boxes whose chain passes through it.
const layout::Box* containing_block_ancestor(const layout::Box& box);

}  // namespace htmldraw::page
