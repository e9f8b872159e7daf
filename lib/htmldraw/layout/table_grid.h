// The table grid of a table box (CSS 2 §17.5, the HTML table model's slots): its rows, columns and cells,
// and the borders the collapsing border model resolves between them (§17.6.2).
#pragma once

#include <cstddef>
#include <vector>

#include "htmldraw/layout/box.h"
#include "htmldraw/layout/geometry.h"
#include "htmldraw/layout/layout_state.h"

namespace htmldraw::layout {

struct TableGrid {
  // Hostile markup could ask for millions of columns (1,000 cells of colspan 1,000); past this many the
  // rest of a row is dropped, as no screen shows them.
  static constexpr int kMaxColumns = 10000;

  struct Cell {
    const Box* box = nullptr;
    int row = 0, column = 0, rowspan = 1, colspan = 1;
  };
  struct Row {
    const Box* box = nullptr;
    const Box* group = nullptr;  // nullptr for rows right in the table
  };
  struct Group {
    const Box* box = nullptr;
    int first_row = 0, row_count = 0;
  };
  struct Column {
    const Box* box = nullptr;  // the table-column box, if one names it
    const Box* group = nullptr;
  };

  std::vector<Cell> cells;  // row by row, left to right
  std::vector<Row> rows;
  std::vector<Group> groups;  // in the order they are shown: header first, footer last
  std::vector<Column> columns;
  std::vector<const Box*> column_groups;
  std::vector<const Box*> captions;
  // Index into `cells` of the cell covering each slot's row start: for each row, the cells starting in
  // it (cells[row_cells[r]] up to cells[row_cells[r + 1]]).
  std::vector<std::size_t> row_cells;
};

// 17.5 The table grid: row groups in display order, cells placed slot by slot past those spanning from
// rows above, columns from the widest row and from the column boxes.
TableGrid build_table_grid(const Box& table);

// 17.6.2 The collapsing border model: each cell's four borders as they are resolved against those of its
// neighbours, its row, row group, column, column group and the table; `grid` belongs to `table`.
std::vector<Edges<CollapsedBorder>> resolve_collapsed_borders(const Box& table, const TableGrid& grid);

// Whether the table lays its cells out in the collapsing border model.
inline bool collapses_borders(const Box& table) {
  return table.style().table.border_collapse == BorderCollapse::Collapse;
}

// The widths of a collapsing table's own border: half the widest resolved border along each side of its
// grid (the other half lies inside its cells).
PixelEdges collapsed_table_border(const Box& table);

// How a resolved border splits between the two boxes either side of it.
inline CSSPixels border_start_half(CSSPixels width) { return width / 2; }
inline CSSPixels border_end_half(CSSPixels width) { return width - width / 2; }

}  // namespace htmldraw::layout
