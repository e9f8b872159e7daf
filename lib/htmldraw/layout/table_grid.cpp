// The table grid: slots for the cells of a table's rows, and the collapsed borders resolved on it.
// Placing costs each cell its span, so a hostile table stays linear in what it declares.
#include "htmldraw/layout/table_grid.h"

#include <algorithm>
#include <array>

namespace htmldraw::layout {

namespace {

using Part = Box::TablePart;

// Cells of one row: the first column at or after `column` free of cells spanning down from above.
int next_free_column(const std::vector<int>& busy_until, int row, int column) {
  while (column < static_cast<int>(busy_until.size()) && busy_until[column] > row) ++column;
  return column;
}

void add_rows_of(TableGrid& grid, const Box* group, const std::vector<const Box*>& rows) {
  TableGrid::Group g{group, static_cast<int>(grid.rows.size()), static_cast<int>(rows.size())};
  // 17.5: a cell spanning past its row group's last row is cut to it.
  std::vector<int> busy_until;
  for (const Box* row : rows) {
    const int r = static_cast<int>(grid.rows.size());
    grid.rows.push_back({row, group});
    grid.row_cells.push_back(grid.cells.size());
    const int last_row = g.first_row + g.row_count;
    int column = 0;
    for (const auto& child : row->children()) {
      if (child->table_part() != Part::Cell) continue;
      column = next_free_column(busy_until, r, column);
      if (column >= TableGrid::kMaxColumns) break;
      const auto& t = child->style().table;
      const int colspan = std::min(std::max(1, t.colspan), TableGrid::kMaxColumns - column);
      const int rowspan = std::min(std::max(1, t.rowspan), last_row - r);
      if (static_cast<int>(busy_until.size()) < column + colspan) busy_until.resize(column + colspan, 0);
      for (int c = column; c < column + colspan; ++c) busy_until[c] = r + rowspan;
      grid.cells.push_back({child.get(), r, column, rowspan, colspan});
      column += colspan;
    }
    if (grid.columns.size() < busy_until.size()) grid.columns.resize(busy_until.size());
  }
  grid.groups.push_back(g);
}

}  // namespace

TableGrid build_table_grid(const Box& table) {
  TableGrid grid;
  const Box* header = nullptr;
  const Box* footer = nullptr;
  for (const auto& child : table.children()) {
    const Display d = child->style().display;
    if (!header && d == Display::TableHeaderGroup) header = child.get();
    if (!footer && d == Display::TableFooterGroup) footer = child.get();
  }
  auto rows_of = [](const Box& group) {
    std::vector<const Box*> rows;
    for (const auto& r : group.children())
      if (r->table_part() == Part::Row) rows.push_back(r.get());
    return rows;
  };
  // 17.2: the first header group goes above every other row and the first footer group below them;
  // rows right in the table make a group of their own with each run.
  if (header) add_rows_of(grid, header, rows_of(*header));
  std::vector<const Box*> loose;
  auto flush_loose = [&] {
    if (!loose.empty()) add_rows_of(grid, nullptr, loose);
    loose.clear();
  };
  for (const auto& child : table.children()) {
    const Part part = child->table_part();
    if (part == Part::Row) {
      loose.push_back(child.get());
      continue;
    }
    flush_loose();
    if (part == Part::RowGroup && child.get() != header && child.get() != footer)
      add_rows_of(grid, child.get(), rows_of(*child));
    if (part == Part::Caption) grid.captions.push_back(child.get());
  }
  flush_loose();
  if (footer) add_rows_of(grid, footer, rows_of(*footer));
  grid.row_cells.push_back(grid.cells.size());

  // Column boxes name the columns in order, each as many as its span; a group with no columns inside
  // stands for columns of its own.
  std::size_t column = 0;
  auto name_column = [&](const Box* box, const Box* group, int span) {
    for (int i = 0; i < span && column < TableGrid::kMaxColumns; ++i, ++column) {
      if (grid.columns.size() <= column) grid.columns.resize(column + 1);
      grid.columns[column] = {box, group};
    }
  };
  for (const auto& child : table.children()) {
    const Part part = child->table_part();
    if (part == Part::Column) name_column(child.get(), nullptr, std::max(1, child->style().table.colspan));
    if (part != Part::ColumnGroup) continue;
    grid.column_groups.push_back(child.get());
    if (child->children().empty())
      name_column(nullptr, child.get(), std::max(1, child->style().table.colspan));
    for (const auto& col : child->children())
      name_column(col.get(), child.get(), std::max(1, col->style().table.colspan));
  }
  return grid;
}

namespace {

enum Side { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

CSSPixels side_width(const Box& box, int side) {
  const auto& w = box.style().border_width;
  return side == kTop ? w.top : side == kRight ? w.right : side == kBottom ? w.bottom : w.left;
}
BorderStyle side_style(const Box& box, int side) {
  const auto& s = box.style().table.border_style;
  return side == kTop ? s.top : side == kRight ? s.right : side == kBottom ? s.bottom : s.left;
}

// 17.6.2.1: for borders of the same width, double beats solid beats dashed, and so on down to inset.
int style_rank(BorderStyle s) {
  switch (s) {
    case BorderStyle::Double:
      return 8;
    case BorderStyle::Solid:
      return 7;
    case BorderStyle::Dashed:
      return 6;
    case BorderStyle::Dotted:
      return 5;
    case BorderStyle::Ridge:
      return 4;
    case BorderStyle::Outset:
      return 3;
    case BorderStyle::Groove:
      return 2;
    case BorderStyle::Inset:
      return 1;
    default:
      return 0;
  }
}

// Collects the borders meeting at one edge, most favoured origin first (a cell's before its row's, the
// one above or to the left before the other), and keeps the one that wins.
class BorderConflict {
 public:
  void add(const Box* box, int side) {
    if (!box || hidden_) return;
    if (side_style(*box, side) == BorderStyle::Hidden) {
      hidden_ = true;
      return;
    }
    const CSSPixels width = side_width(*box, side);
    if (width <= 0) return;
    const int rank = style_rank(side_style(*box, side));
    if (!best_.from || width > best_.width || (width == best_.width && rank > rank_)) {
      best_ = {width, box, side};
      rank_ = rank;
    }
  }
  CollapsedBorder winner() const { return hidden_ ? CollapsedBorder{} : best_; }

 private:
  CollapsedBorder best_;
  int rank_ = 0;
  bool hidden_ = false;
};

}  // namespace

std::vector<Edges<CollapsedBorder>> resolve_collapsed_borders(const Box& table, const TableGrid& grid) {
  const int row_count = static_cast<int>(grid.rows.size());
  const int column_count = static_cast<int>(grid.columns.size());
  // The neighbour across each side: the cell covering the slot next to the side's first slot, found in
  // one pass down the rows with the cell covering each column, so this stays linear in the cells' spans.
  const std::size_t n = grid.cells.size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> above(n, kNone), below(n, kNone), before(n, kNone), after(n, kNone);
  {
    std::vector<std::size_t> cover(static_cast<std::size_t>(column_count), kNone);
    auto covers = [&](std::size_t j, int row) {
      return j != kNone && grid.cells[j].row <= row && grid.cells[j].row + grid.cells[j].rowspan > row;
    };
    for (int r = 0; r < row_count; ++r) {
      for (std::size_t i = grid.row_cells[r]; i < grid.row_cells[r + 1]; ++i) {
        const auto& cell = grid.cells[i];
        for (int c = cell.column; c < cell.column + cell.colspan; ++c) {
          const std::size_t prev = cover[c];
          if (covers(prev, r - 1)) {
            if (c == cell.column) above[i] = prev;
            const auto& p = grid.cells[prev];
            if (c == p.column && p.row + p.rowspan == r) below[prev] = i;
          }
          cover[c] = i;
        }
      }
      for (std::size_t i = grid.row_cells[r]; i < grid.row_cells[r + 1]; ++i) {
        const auto& cell = grid.cells[i];
        if (cell.column > 0 && covers(cover[cell.column - 1], r)) before[i] = cover[cell.column - 1];
        const int next = cell.column + cell.colspan;
        if (next < column_count && covers(cover[next], r)) after[i] = cover[next];
      }
    }
  }
  auto cell_box = [&](std::size_t j) { return j == kNone ? nullptr : grid.cells[j].box; };
  std::vector<const TableGrid::Group*> group_by_row(static_cast<std::size_t>(row_count), nullptr);
  for (const auto& g : grid.groups)
    for (int r = g.first_row; r < g.first_row + g.row_count; ++r) group_by_row[r] = &g;
  auto group_of = [&](int row) { return row >= 0 && row < row_count ? group_by_row[row] : nullptr; };
  auto column_box = [&](int column) {
    return column >= 0 && column < column_count ? grid.columns[column].box : nullptr;
  };
  auto column_group = [&](int column) {
    return column >= 0 && column < column_count ? grid.columns[column].group : nullptr;
  };

  // Columns run from the start side: the left, or the right in a right-to-left table.
  const bool rtl = table.style().direction == Direction::Rtl;
  const int start_side = rtl ? kRight : kLeft, end_side = rtl ? kLeft : kRight;
  std::vector<Edges<CollapsedBorder>> out(grid.cells.size());
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    const auto& cell = grid.cells[i];
    const int top = cell.row, bottom = cell.row + cell.rowspan - 1;
    const int left = cell.column, right = cell.column + cell.colspan - 1;
    const Box* top_row = grid.rows[top].box;
    const Box* bottom_row = grid.rows[bottom].box;
    const auto* top_group = group_of(top);
    const auto* bottom_group = group_of(bottom);

    // Top: the cell above (further to the top wins ties), then this cell, rows, groups, columns, table.
    {
      BorderConflict c;
      c.add(cell_box(above[i]), kBottom);
      c.add(cell.box, kTop);
      if (top > 0) c.add(grid.rows[top - 1].box, kBottom);
      c.add(top_row, kTop);
      if (top_group && top_group->first_row == top) {
        if (top > 0) {
          if (const auto* g = group_of(top - 1)) c.add(g->box, kBottom);
        }
        c.add(top_group->box, kTop);
      }
      if (top == 0) {
        c.add(column_box(left), kTop);
        c.add(column_group(left), kTop);
        c.add(&table, kTop);
      }
      out[i].top = c.winner();
    }
    // Bottom.
    {
      BorderConflict c;
      c.add(cell.box, kBottom);
      c.add(cell_box(below[i]), kTop);
      c.add(bottom_row, kBottom);
      if (bottom + 1 < row_count) c.add(grid.rows[bottom + 1].box, kTop);
      if (bottom_group && bottom_group->first_row + bottom_group->row_count - 1 == bottom) {
        c.add(bottom_group->box, kBottom);
        if (bottom + 1 < row_count) {
          if (const auto* g = group_of(bottom + 1)) c.add(g->box, kTop);
        }
      }
      if (bottom == row_count - 1) {
        c.add(column_box(left), kBottom);
        c.add(column_group(left), kBottom);
        c.add(&table, kBottom);
      }
      out[i].bottom = c.winner();
    }
    // The start side (the left, or the right in a right-to-left table): the cell before (further to the
    // start wins ties), this cell, the row and group at the table's edge, the columns and their groups.
    {
      BorderConflict c;
      c.add(cell_box(before[i]), end_side);
      c.add(cell.box, start_side);
      if (left == 0) {
        c.add(top_row, start_side);
        if (top_group) c.add(top_group->box, start_side);
      }
      c.add(column_box(left - 1), end_side);
      c.add(column_box(left), start_side);
      if (column_group(left) != column_group(left - 1)) {
        c.add(column_group(left - 1), end_side);
        c.add(column_group(left), start_side);
      }
      if (left == 0) c.add(&table, start_side);
      (rtl ? out[i].right : out[i].left) = c.winner();
    }
    // The end side.
    {
      BorderConflict c;
      c.add(cell.box, end_side);
      c.add(cell_box(after[i]), start_side);
      if (right == column_count - 1) {
        c.add(top_row, end_side);
        if (top_group) c.add(top_group->box, end_side);
      }
      c.add(column_box(right), end_side);
      c.add(column_box(right + 1), start_side);
      if (column_group(right) != column_group(right + 1)) {
        c.add(column_group(right), end_side);
        c.add(column_group(right + 1), start_side);
      }
      if (right == column_count - 1) c.add(&table, end_side);
      (rtl ? out[i].left : out[i].right) = c.winner();
    }
  }
  return out;
}

PixelEdges collapsed_table_border(const Box& table) {
  const TableGrid grid = build_table_grid(table);
  PixelEdges border;
  if (grid.cells.empty()) return border;
  const auto borders = resolve_collapsed_borders(table, grid);
  const int last_row = static_cast<int>(grid.rows.size()) - 1;
  const int last_column = static_cast<int>(grid.columns.size()) - 1;
  const bool rtl = table.style().direction == Direction::Rtl;
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    const auto& cell = grid.cells[i];
    if (cell.row == 0) border.top = std::max(border.top, border_start_half(borders[i].top.width));
    if (cell.row + cell.rowspan - 1 == last_row)
      border.bottom = std::max(border.bottom, border_end_half(borders[i].bottom.width));
    const bool first = cell.column == 0, last = cell.column + cell.colspan - 1 == last_column;
    if (rtl ? last : first) border.left = std::max(border.left, border_start_half(borders[i].left.width));
    if (rtl ? first : last) border.right = std::max(border.right, border_end_half(borders[i].right.width));
  }
  return border;
}

}  // namespace htmldraw::layout
