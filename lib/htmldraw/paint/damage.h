// Where two display lists draw differently: the records of the new list matched with the last list's,
// and the device pixels that the unmatched ones (and the effects around them) can change.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "htmldraw/paint/display_list.h"

namespace htmldraw::paint {

// Whole device pixels [x0, x1) × [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool intersects(const PixelRect& o) const {
    return !empty() && !o.empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
  bool contains(const PixelRect& o) const {
    return o.empty() || (x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1);
  }
  // The smallest rectangle that holds both.
  PixelRect joined(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  std::int64_t area() const { return empty() ? 0 : std::int64_t{x1 - x0} * (y1 - y0); }
  bool operator==(const PixelRect&) const = default;
};

// The rectangles (apart from one another) outside which `now` draws exactly what `before` drew on a
// width × height canvas, each repainted on its own: a rectangle that reaches into a record whose paint
// depends on how much of it is drawn (a blur, a filter group, an SVG picture) holds all of that record.
// Nothing when `now` should be drawn whole: too much changed, or a change that can't be bounded.
std::optional<std::vector<PixelRect>> find_damage(const DisplayList& before, const DisplayList& now,
                                                  std::uint32_t width, std::uint32_t height);

namespace internal {

// One record of a list as the comparison and a clipped repaint see it.
struct MappedRecord {
  std::string key;
  std::size_t hash = 0;
  int parent = -1;       // the push of the group that holds it, as the rasteriser pairs them
  bool drawing = false;  // it marks pixels itself (not a push or a pop)
  bool counted = false;  // compared at all: pops only close their push
  bool whole = false;    // its paint depends on the clip's extent (see find_damage)
  PixelRect bounds;      // device pixels it can change: for a push, its whole group's
};

// Every record of `list` in order, with its device bounds cut to the canvas.
std::vector<MappedRecord> map_records(const DisplayList& list, std::uint32_t width, std::uint32_t height);

std::string record_key(const DisplayItem& item);

}  // namespace internal

// find_damage from the lists' records (map_records of each, on the same canvas), for a caller that
// keeps a list's records from one drawing to the next rather than map it again.
std::optional<std::vector<PixelRect>> find_damage(const std::vector<internal::MappedRecord>& before,
                                                  const std::vector<internal::MappedRecord>& now,
                                                  std::uint32_t width, std::uint32_t height);

}  // namespace htmldraw::paint
