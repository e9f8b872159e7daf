// Used values written by layout and read by painting and measuring, kept apart from the box tree so a
// throwaway state can be used for intrinsic sizing without touching the real one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "htmldraw/layout/box.h"
#include "htmldraw/layout/box_slots.h"
#include "htmldraw/layout/geometry.h"

namespace htmldraw::layout {

struct UsedValues {
  // Border box top-left relative to the parent box's border box top-left.
  Point offset;
  CSSPixels content_width = 0;
  CSSPixels content_height = 0;
  PixelEdges padding;
  PixelEdges border;
  PixelEdges margin;
  // Scrollbar room, counted inside `padding` (inline end and bottom) since it sits between padding and
  // border.
  CSSPixels vertical_scrollbar = 0;
  CSSPixels horizontal_scrollbar = 0;
  bool has_definite_width = false;
  bool has_definite_height = false;
  // Distance from the border box top to the first line's baseline, when the box has one.
  std::optional<CSSPixels> first_baseline;
  // The same for the last line in the normal flow of a block container: an inline-block's baseline.
  std::optional<CSSPixels> last_baseline;

  CSSPixels border_box_width() const {
    return content_width + padding.left + padding.right + border.left + border.right;
  }
  CSSPixels border_box_height() const {
    return content_height + padding.top + padding.bottom + border.top + border.bottom;
  }
  CSSPixels margin_box_width() const { return border_box_width() + margin.left + margin.right; }
  CSSPixels margin_box_height() const { return border_box_height() + margin.top + margin.bottom; }
  // From the border box's edge to the content box's edge.
  CSSPixels content_offset_x() const { return border.left + padding.left; }
  CSSPixels content_offset_y() const { return border.top + padding.top; }
  CSSPixels border_box_left_from_margin() const { return margin.left; }
};

// One run of text placed on a line, as drawn (white space collapsed, transformed).
struct TextFragment {
  const Box* box = nullptr;  // the text box it comes from
  std::string text;
  Rect rect;               // relative to the border box of the block container that holds the lines
  CSSPixels baseline = 0;  // from rect's top
};

// The part of an inline box on one line it spans, as its background and border are drawn there: the box's
// start edge (border, padding) is on the first part and its end edge on the last. The first line's
// ::first-line box has one too, its box the container's restyled for that line.
struct InlineBoxPart {
  const Box* box = nullptr;
  Rect rect;  // border box, relative to the border box of the block container that holds the lines
  bool first = false;
  bool last = false;
};

// Where an out-of-flow box would have been had it been in flow, relative to the border box of `container`
// (its parent or the block holding its line): the margin box's top-left is origin + align·(space − margin box
// size) along each axis, so the position follows the box's final size (a centred flex item, a right-to-left
// line).
struct StaticPosition {
  const Box* container = nullptr;
  Point origin;
  Size space;
  // Fractions along each axis, not lengths: 0 at the start, 0.5 centred, 1 at the end.
  struct Fractions {
    double x = 0;
    double y = 0;
  };
  Fractions align;
  // `safe` alignment: the fraction used instead when the box is larger than the space; negative for none.
  Fractions overflow_align{-1, -1};
};

// One side of a table cell in the collapsing border model: the border that won there (§17.6.2.1), as
// the side `side` (0 top, 1 right, 2 bottom, 3 left) of box `from`, whose style paints it; none when
// `from` is null.
struct CollapsedBorder {
  CSSPixels width = 0;
  const Box* from = nullptr;
  int side = 0;
};

// One line box of a block container, top and bottom relative to its border box: where content that is
// fragmented into columns may break.
struct LineSpan {
  CSSPixels top = 0;
  CSSPixels bottom = 0;
};

// One row of columns of a multi-column container, between spanners, in its border-box px: the first
// column's left edge, each column's width and the distance from one column's start to the next's (to the
// left in a right-to-left container), and how many columns got content.
struct ColumnRow {
  CSSPixels x = 0, y = 0, height = 0;
  CSSPixels column_width = 0;
  CSSPixels step = 0;
  int count = 0;
};

// One piece of a block cut between columns, relative to its border box as placed (in its first column):
// where the whole box is drawn for this piece, and the stretch of height, in those coordinates, that shows.
struct ColumnPiece {
  Point shift;
  CSSPixels top = 0;
  CSSPixels height = 0;
};

// The used values of a box not yet laid out are UsedValues{}. Those of the subtree of the first box written
// to (the tree's root, or the box a throwaway state measures) sit in one flat array by tree order, since
// layout reads them at every step; any other box's are kept aside.
class LayoutState {
 public:
  UsedValues& get_mutable(const Box& box) {
    if (flat_.empty() && box.index() != Box::kNoIndex) {
      range_ = BoxRange::subtree_of(box);
      flat_.resize(range_.size);
      static_.cover(range_);
      fragments_.cover(range_);
      parts_.cover(range_);
      lines_.cover(range_);
    }
    if (std::size_t at = range_.slot(box); at != Box::kNoIndex) return flat_[at];
    return others_[&box];
  }
  const UsedValues& get(const Box& box) const {
    if (std::size_t at = range_.slot(box); at != Box::kNoIndex) return flat_[at];
    static const UsedValues kEmpty;
    auto it = others_.find(&box);
    return it == others_.end() ? kEmpty : it->second;
  }

  std::vector<TextFragment>& fragments_of(const Box& container) { return fragments_[container]; }
  const std::vector<TextFragment>* fragments(const Box& container) const {
    return fragments_.find(container);
  }

  // A collapsing table's cells keep the borders painting draws between them.
  void set_collapsed_borders(const Box& cell, const Edges<CollapsedBorder>& borders) {
    collapsed_[&cell] = borders;
  }
  const Edges<CollapsedBorder>* collapsed_borders(const Box& cell) const { return find_in(collapsed_, cell); }
  // A table with captions paints its background and border around its grid only, in its border-box px.
  void set_table_grid_rect(const Box& table, const Rect& rect) { grid_rects_[&table] = rect; }
  const Rect* table_grid_rect(const Box& table) const { return find_in(grid_rects_, table); }
  std::vector<LineSpan>& line_spans_of(const Box& container) { return lines_[container]; }
  const std::vector<LineSpan>* line_spans(const Box& container) const { return lines_.find(container); }
  std::vector<ColumnRow>& column_rows_of(const Box& multicol) { return columns_[&multicol]; }
  const std::vector<ColumnRow>* column_rows(const Box& multicol) const { return find_in(columns_, multicol); }
  std::vector<ColumnPiece>& column_pieces_of(const Box& box) { return pieces_[&box]; }
  void drop_column_pieces(const Box& box) { pieces_.erase(&box); }
  const std::vector<ColumnPiece>* column_pieces(const Box& box) const { return find_in(pieces_, box); }
  std::vector<InlineBoxPart>& inline_box_parts_of(const Box& container) { return parts_[container]; }
  const std::vector<InlineBoxPart>* inline_box_parts(const Box& container) const {
    return parts_.find(container);
  }

  // Keeps alive, for as long as the state, the boxes a container's fragments point at beside the tree's
  // own (those restyled for its first line).
  void keep_boxes_of(const Box& container, std::shared_ptr<const void> boxes) {
    kept_boxes_[&container] = std::move(boxes);
  }

  // An atomic inline that a line's ellipsis cut keeps its place on the line but isn't painted.
  void set_past_ellipsis(const Box& box, bool past) {
    if (past) {
      past_ellipsis_.insert(&box);
    } else {
      past_ellipsis_.erase(&box);
    }
  }
  bool past_ellipsis(const Box& box) const { return past_ellipsis_.contains(&box); }

  void set_static_position(const Box& box, const StaticPosition& position) { static_[box] = position; }
  const StaticPosition* static_position(const Box& box) const { return static_.find(box); }

 private:
  // What a per-box map holds for `box`, or null.
  template <typename Map>
  static const typename Map::mapped_type* find_in(const Map& map, const Box& box) {
    auto it = map.find(&box);
    return it == map.end() ? nullptr : &it->second;
  }

  BoxRange range_;  // the boxes flat_ holds, and the per-box slots below by number
  std::vector<UsedValues> flat_;
  std::unordered_map<const Box*, UsedValues> others_;
  BoxSlots<StaticPosition> static_;
  BoxSlots<std::vector<TextFragment>> fragments_;
  std::unordered_map<const Box*, Edges<CollapsedBorder>> collapsed_;
  std::unordered_map<const Box*, Rect> grid_rects_;
  BoxSlots<std::vector<InlineBoxPart>> parts_;
  BoxSlots<std::vector<LineSpan>> lines_;
  std::unordered_map<const Box*, std::vector<ColumnRow>> columns_;
  std::unordered_map<const Box*, std::vector<ColumnPiece>> pieces_;
  std::unordered_map<const Box*, std::shared_ptr<const void>> kept_boxes_;
  std::unordered_set<const Box*> past_ellipsis_;
};

}  // namespace htmldraw::layout
