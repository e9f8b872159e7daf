// The floats placed so far in one block formatting context (CSS 2 §9.5): where the next float goes, how much
// room they leave a line or a box that avoids them, and where clearance ends.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "htmldraw/layout/box_style.h"
#include "htmldraw/layout/geometry.h"

namespace htmldraw::layout {

// Coordinates are those of the content box of the box that establishes the formatting context.
class FloatArea {
 public:
  // The room between the floats along a stretch of height, within a containing block's content edges.
  struct Band {
    CSSPixels left = 0;
    CSSPixels right = 0;
    CSSPixels width() const { return right - left; }
  };

  bool empty() const { return floats_.empty(); }
  std::size_t size() const { return floats_.size(); }
  // Forgets the floats placed after the first `count`, for a box laid out again at another position.
  void truncate(std::size_t count);

  // What the floats leave of [left, right] between y and y + height (a height of 0 asks about the line at y).
  Band band(CSSPixels y, CSSPixels height, CSSPixels left, CSSPixels right) const;
  // Whether any float takes room from [left, right] between y and y + height.
  bool intrudes(CSSPixels y, CSSPixels height, CSSPixels left, CSSPixels right) const;
  // The nearest float bottom below y among the floats beside that stretch: the next place worth trying.
  std::optional<CSSPixels> next_bottom_below(CSSPixels y, CSSPixels height) const;

  // 9.5.1 Positioning the float: places a float's margin box of `size` as high as it may go, no higher
  // than `top`, then as far to its side as it may go within [left, right]; returns its top-left.
  Point place(FloatSide side, Size size, CSSPixels top, CSSPixels left, CSSPixels right);

  // 9.5.2 Controlling flow next to floats: the bottom outer edge of the lowest float a `clear` value clears.
  std::optional<CSSPixels> clearance_edge(Clear clear) const;
  // The bottom outer edge of the lowest float: a formatting context's root grows to hold its floats.
  std::optional<CSSPixels> lowest_bottom() const { return clearance_edge(Clear::Both); }

 private:
  struct Placed {
    FloatSide side;
    Rect margin_box;
    // The lowest bottom of the left and of the right floats up to this one, so clearance and the floats
    // worth looking at are found without going through all of them.
    CSSPixels lowest_left, lowest_right;
    std::size_t lefts;  // left floats up to this one
  };
  static bool beside(const Placed& f, CSSPixels y, CSSPixels height);
  // The floats that may be beside a stretch: their tops only grow in placing order (rule 5), so those
  // starting below it and those before the first that reaches down into it are left out by a search.
  std::span<const Placed> candidates(CSSPixels y, CSSPixels height) const;

  std::vector<Placed> floats_;
};

// The floats a block container takes part in and where its content box sits in their coordinates.
struct FloatFrame {
  FloatArea* area = nullptr;
  Point origin;
};

}  // namespace htmldraw::layout
