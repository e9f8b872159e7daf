// Table formatting context: CSS 2 §17 table layout, with CSS Tables 3's column width distribution where
// CSS 2 leaves it to the user agent, step by step. Each cell is a block formatting context root.
#pragma once

#include <optional>
#include <vector>

#include "htmldraw/layout/formatting_context.h"
#include "htmldraw/layout/table_grid.h"

namespace htmldraw::layout {

class TableFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  CSSPixels automatic_content_width() const override { return automatic_width_; }
  CSSPixels automatic_content_height() const override { return automatic_height_; }

 private:
  struct ColumnMeasure {
    CSSPixels min = 0, max = 0;
    double percent = 0;        // the largest percentage width a cell or column gives it
    bool constrained = false;  // a cell or column gives it a fixed width
    CSSPixels width = 0;       // used
    CSSPixels x = 0;           // border-box left of its cells, in the table's border box
  };
  struct RowMeasure {
    CSSPixels height = 0;  // used
    CSSPixels baseline = 0;
    bool has_baseline = false;
    bool fixed_height = false;  // its row box or one of its cells gives it a height of its own
    CSSPixels y = 0;            // top, in the table's border box
  };
  struct CellMeasure {
    CSSPixels height = 0;          // border box, at its used width, before rows stretch it
    CSSPixels content_height = 0;  // the same, as tall as its content alone makes it
    CSSPixels baseline = 0;        // from its border box's top
  };

  // 17.5 The table grid, and 17.6.2 the borders of the collapsing model; each cell's box model.
  void build_grid_and_cell_boxes(std::optional<CSSPixels> percentage_basis);
  // 17.5.2.2 Automatic table layout, first steps: each column's minimum and maximum width from the cells
  // and column boxes in it, single-column cells first, then those that span.
  void compute_column_measures();
  // 17.5.2.1 Fixed table layout: widths from the column boxes and the first row's cells alone.
  void compute_fixed_column_widths(CSSPixels grid_width);
  // CSS Tables 3 §3.9.3 Distributing width to columns: between the min, percentage, specified and max
  // guesses, the two the table's width falls between, mixed linearly.
  void distribute_width_to_columns(CSSPixels grid_width);
  // 17.5.3 Table height algorithms: each cell laid out at its columns' width, each row as tall as its
  // cells (baseline-aligned cells sharing one baseline), spanning cells' excess on the rows they span.
  void compute_row_heights();
  // A table taller than its rows shares the rest among those with no height of their own, else among all.
  void distribute_extra_height(CSSPixels grid_height);
  // 17.5.4 Vertical alignment in columns, and the offsets of rows, row groups, columns and cells.
  void position_cells_rows_and_groups();
  // 17.4 Tables in the visual formatting model: the captions of one side laid out as wide as the table, and
  // then stacked from `top`, which returns the bottom of the last.
  void layout_captions(CaptionSide side, CSSPixels width);
  CSSPixels place_captions(CaptionSide side, CSSPixels top);

  // The table's grid width from its columns, with its spacing; and the spacing along each axis.
  CSSPixels spacing_x() const;
  CSSPixels spacing_y() const;
  CSSPixels columns_total(bool max) const;
  // The grid's height from its rows, with the spacing between them and at both ends.
  CSSPixels rows_total() const;
  CSSPixels grid_max_width() const;
  // Width of a cell spanning columns [first, first + span), spacing between them included.
  CSSPixels span_width(int first, int span) const;

  TableGrid grid_;
  std::vector<Edges<CollapsedBorder>> collapsed_;
  std::vector<ColumnMeasure> columns_;
  std::vector<RowMeasure> rows_;
  std::vector<CellMeasure> cells_;
  CSSPixels automatic_width_ = 0;
  CSSPixels automatic_height_ = 0;
};

}  // namespace htmldraw::layout
