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

FloatArea::Band FloatArea::band(CSSPixels y, CSSPixels height, CSSPixels left, CSSPixels right) const {
  Band b{left, right};
  for (const auto& f : floats_) {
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
  for (const auto& f : floats_) {
    if (!beside(f, y, height)) continue;
    CSSPixels bottom = f.margin_box.y + f.margin_box.height;
    if (bottom > y && (!next || bottom < *next)) next = bottom;
  }
  return next;
}

Point FloatArea::place(FloatSide side, Size size, CSSPixels top, CSSPixels left, CSSPixels right) {
  // Rule 5: no higher than the top of any earlier float.
  for (const auto& f : floats_) top = std::max(top, f.margin_box.y);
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
  floats_.push_back({side, {at.x, at.y, size.width, size.height}});
  return at;
}

std::optional<CSSPixels> FloatArea::clearance_edge(Clear clear) const {
  std::optional<CSSPixels> edge;
  for (const auto& f : floats_) {
    bool cleared = clear == Clear::Both || (clear == Clear::Left && f.side == FloatSide::Left) ||
                   (clear == Clear::Right && f.side == FloatSide::Right);
    if (!cleared) continue;
    CSSPixels bottom = f.margin_box.y + f.margin_box.height;
    if (!edge || bottom > *edge) edge = bottom;
  }
  return edge;
}

}  // namespace htmldraw::layout
