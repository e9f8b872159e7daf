// Float placement and the room floats leave, as CSS 2 §9.5.1's rules put them.
#include "htmldraw/layout/float_area.h"

#include <algorithm>

namespace htmldraw::layout {

void FloatArea::truncate(std::size_t count) {
  if (count < floats_.size()) floats_.resize(count);
}

bool FloatArea::beside(const Placed& f, CSSPixels y, CSSPixels height) {
  CSSPixels top = f.margin_box.y;
  CSSPixels bottom = f.margin_box.y + f.margin_box.height;
  if (bottom <= top) return false;  // an empty float takes no room from anything
  if (height <= 0) return top <= y && y < bottom;
  return top < y + height && y < bottom;
}

std::span<const FloatArea::Placed> FloatArea::candidates(CSSPixels y, CSSPixels height) const {
  // Neither side's floats reach below y before `first`; none starts at or below the stretch's end from
  // `last` on.
  auto first = std::partition_point(floats_.begin(), floats_.end(), [&](const Placed& f) {
    return std::max(f.lowest_left, f.lowest_right) <= y;
  });
  auto last = std::partition_point(first, floats_.end(), [&](const Placed& f) {
    return height <= 0 ? f.margin_box.y <= y : f.margin_box.y < y + height;
  });
  return {first, last};
}

FloatArea::Band FloatArea::band(CSSPixels y, CSSPixels height, CSSPixels left, CSSPixels right) const {
  Band b{left, right};
  for (const auto& f : candidates(y, height)) {
    if (!beside(f, y, height)) continue;
    if (f.side == FloatSide::Left)
      b.left = std::max(b.left, f.margin_box.x + f.margin_box.width);
    else
      b.right = std::min(b.right, f.margin_box.x);
  }
  return b;
}

bool FloatArea::intrudes(CSSPixels y, CSSPixels height, CSSPixels left, CSSPixels right) const {
  Band b = band(y, height, left, right);
  return b.left > left || b.right < right;
}

std::optional<CSSPixels> FloatArea::next_bottom_below(CSSPixels y, CSSPixels height) const {
  std::optional<CSSPixels> next;
  for (const auto& f : candidates(y, height)) {
    if (!beside(f, y, height)) continue;
    CSSPixels bottom = f.margin_box.y + f.margin_box.height;
    if (bottom > y && (!next || bottom < *next)) next = bottom;
  }
  return next;
}

Point FloatArea::place(FloatSide side, Size size, CSSPixels top, CSSPixels left, CSSPixels right) {
  // Rule 5: no higher than the top of any earlier float, the last one's being the lowest.
  if (!floats_.empty()) top = std::max(top, floats_.back().margin_box.y);
  CSSPixels y = top;
  Band b = band(y, size.height, left, right);
  // Rules 2, 3 and 7: beside the earlier floats only where it fits between them, else below the highest
  // of them that is in the way; a float wider than the containing block goes where no float is beside it.
  while (b.width() < size.width && (b.left > left || b.right < right)) {
    auto next = next_bottom_below(y, size.height);
    if (!next) break;
    y = *next;
    b = band(y, size.height, left, right);
  }
  Point at{side == FloatSide::Left ? b.left : b.right - size.width, y};
  CSSPixels lowest_left = floats_.empty() ? at.y : floats_.back().lowest_left;
  CSSPixels lowest_right = floats_.empty() ? at.y : floats_.back().lowest_right;
  CSSPixels& lowest = side == FloatSide::Left ? lowest_left : lowest_right;
  lowest = std::max(lowest, at.y + size.height);
  std::size_t lefts = (floats_.empty() ? 0 : floats_.back().lefts) + (side == FloatSide::Left);
  floats_.push_back({side, {at.x, at.y, size.width, size.height}, lowest_left, lowest_right, lefts});
  return at;
}

std::optional<CSSPixels> FloatArea::clearance_edge(Clear clear) const {
  if (clear == Clear::None || floats_.empty()) return std::nullopt;
  // Before a side's first float its lowest bottom holds an earlier float's top, which is no lower than
  // any float of that side that follows.
  const Placed& last = floats_.back();
  const bool left = clear != Clear::Right && last.lefts > 0;
  const bool right = clear != Clear::Left && last.lefts < floats_.size();
  if (left && right) return std::max(last.lowest_left, last.lowest_right);
  if (left) return last.lowest_left;
  if (right) return last.lowest_right;
  return std::nullopt;
}

}  // namespace htmldraw::layout
