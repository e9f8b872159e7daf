// Multi-column formatting context (CSS Multi-column Layout 1): the content laid out once at the column
// width as one tall column, then cut at line boxes and block boundaries into the columns of each row.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {

class MulticolFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  CSSPixels automatic_content_width() const override { return content_width_; }
  CSSPixels automatic_content_height() const override { return content_height_; }

  // A piece of the flow that is never cut (a line box, or a box laid out as a whole) and what the
  // flow allows around it, in the root's border-box px of the flow as laid out in one column.
  struct Unit {
    CSSPixels top = 0, bottom = 0;
    // Where a column starting with this unit starts: the top of the outermost box it begins.
    CSSPixels lead = 0;
    // How far down its column must reach: its bottom, or the end edge of the boxes it ends.
    CSSPixels trail = 0;
    bool may_break_before = true;  // break-inside: avoid keeps a break from here
    // Of a line: which of its paragraph's lines it is and how many are left from it on, for orphans
    // and widows; a box is line 0.
    std::size_t line = 0;
    std::size_t lines_left = 1;
    bool must_break_before = false;  // break-before / break-after: column
  };
  // 8 Column breaks: the unit each column starts with, filling columns `height` tall greedily; at a
  // place the flow may not break, the latest place before it that it may, preferring one that leaves
  // orphans and widows whole, or the next after it when the column has none. Stops past `limit`
  // columns. `shortage` gets the least height a column lacked to keep the piece it broke before.
  static std::vector<std::size_t> fill_columns(const std::vector<Unit>& units, CSSPixels flow_top,
                                               CSSPixels height, std::size_t limit,
                                               CSSPixels* shortage = nullptr);
  // 7.1 column-fill: balance: a column height that holds the units in `count` columns, found as the
  // reference engine finds it: a first guess from the content's height, made taller until it fits.
  static CSSPixels balanced_height(const std::vector<Unit>& units, CSSPixels flow_top, CSSPixels flow_bottom,
                                   std::size_t count);

 private:
  struct Columns {
    int count = 1;        // N
    CSSPixels width = 0;  // W
    CSSPixels gap = 0;
  };
  // 3.4 The pseudo-algorithm: the used column count and width in a content box `available` wide.
  Columns determine_used_column_count_and_width(CSSPixels available) const;
  // The root's min- or max-content width: its content's in one column, at least column-width, times the
  // columns a count asks for.
  void compute_intrinsic_width(const AvailableSpace& available_space);
  // 6.1 column-span: a spanner laid out across the root's content box from `top`; returns its bottom
  // margin edge.
  CSSPixels layout_spanner(std::size_t child, CSSPixels top);
  // One row of columns: the root's children [first, last) (all its inline content when it has no block
  // children) laid out at the column width from `top`, cut into columns; returns the row's bottom.
  CSSPixels layout_column_row(std::size_t first, std::size_t last, CSSPixels top,
                              const AvailableSpace& available_space);
  // 8.1 Breaks between boxes and lines: the units of a box's flow, walking down to its lines and to the
  // boxes laid out as a whole.
  void collect_units(const Box& box, CSSPixels top, std::vector<Unit>& units, CSSPixels& lead,
                     bool& must_break) const;
  void collect_lines(const Box& container, CSSPixels top, std::vector<Unit>& units, CSSPixels& lead,
                     bool& must_break) const;
  // Moves what the one tall column holds into the column each piece fell in: boxes, and the text and
  // inline box parts of lines, each by how far its column moves relative to the box holding it.
  void move_into_columns(const Box& box, CSSPixels top, Point parent_shift);
  void move_lines_into_columns(const Box& container, CSSPixels top, Point own_shift);
  // The column of the row being cut that the one tall column's `y` falls in.
  std::size_t column_at(CSSPixels y) const;

  Columns columns_;
  // Of the row being cut: each column's top in the one tall column, and where it goes.
  std::vector<CSSPixels> column_tops_;
  std::vector<Point> column_shifts_;
  CSSPixels row_height_ = 0;
  std::optional<CSSPixels> first_baseline_, last_baseline_;
  CSSPixels content_width_ = 0;
  CSSPixels content_height_ = 0;
};

}  // namespace htmldraw::layout
