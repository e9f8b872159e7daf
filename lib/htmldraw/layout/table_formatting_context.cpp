// Table layout: the grid's column widths from its cells' intrinsic widths, row heights from the cells laid
// out at those widths, then rows, row groups, columns and cells placed, and captions around the grid.
#include "htmldraw/layout/table_formatting_context.h"

#include <algorithm>
#include <numeric>

#include "htmldraw/layout/block_formatting_context.h"

namespace htmldraw::layout {

namespace {

// A percentage width alone (no px part, no calc), as columns take it.
double percent_of(const Length& width) {
  return width.kind == Length::Kind::Fixed && !width.calc && width.px == 0 ? width.percent : 0;
}
// A fixed width in px with no percentage.
std::optional<CSSPixels> fixed_of(const Length& width) {
  if (width.kind != Length::Kind::Fixed || width.calc || width.percent != 0) return std::nullopt;
  return CSSPixels(width.px);
}

// Shares `amount` among `count` items in proportion to weight(i), or equally when no item weighs
// anything; the last item takes what rounding leaves.
template <class Weight, class Add>
void share(CSSPixels amount, int count, Weight weight, Add add) {
  if (count <= 0 || amount == 0) return;
  double total = 0;
  for (int i = 0; i < count; ++i) total += weight(i);
  CSSPixels given = 0;
  for (int i = 0; i < count; ++i) {
    CSSPixels part = i == count - 1 ? amount - given
                     : total > 0    ? CSSPixels(amount.to_double() * weight(i) / total)
                                    : amount / count;
    given += part;
    add(i, part);
  }
}

bool aligns_on_baseline(const Box& cell) {
  const VerticalAlign v = cell.style().vertical_align;
  return v != VerticalAlign::Top && v != VerticalAlign::Middle && v != VerticalAlign::Bottom;
}

}  // namespace

CSSPixels TableFormattingContext::spacing_x() const {
  return collapses_borders(root_) ? CSSPixels(0) : root_.style().table.spacing_x;
}
CSSPixels TableFormattingContext::spacing_y() const {
  return collapses_borders(root_) ? CSSPixels(0) : root_.style().table.spacing_y;
}

CSSPixels TableFormattingContext::columns_total(bool max) const {
  CSSPixels total = 0;
  for (const auto& c : columns_) total += max ? c.max : c.min;
  // Spacing comes between the columns and at both ends, when there are columns.
  if (!columns_.empty()) total += spacing_x() * static_cast<int>(columns_.size() + 1);
  return total;
}

CSSPixels TableFormattingContext::rows_total() const {
  CSSPixels total = 0;
  for (const auto& r : rows_) total += r.height;
  if (!rows_.empty()) total += spacing_y() * static_cast<int>(rows_.size() + 1);
  return total;
}

CSSPixels TableFormattingContext::span_width(int first, int span) const {
  CSSPixels width = spacing_x() * (span - 1);
  for (int c = first; c < first + span; ++c) width += columns_[c].width;
  return width;
}

void TableFormattingContext::run(const AvailableSpace& available_space) {
  const bool intrinsic = available_space.width.is_intrinsic_sizing_constraint();
  const auto& used = state_.get(root_);
  std::optional<CSSPixels> basis;
  if (!intrinsic) basis = used.content_width;
  build_grid_and_cell_boxes(basis);
  const auto& s = root_.style();
  const bool fixed = s.table.layout == TableLayout::Fixed && s.width.kind == Length::Kind::Fixed;
  if (fixed) {
    compute_fixed_column_widths(0);
    for (auto& c : columns_) c.min = c.max = c.width;
  } else {
    compute_column_measures();
  }
  // A caption as wide as its content can be narrowed to keeps the table at least that wide.
  CSSPixels caption_min = 0;
  for (const Box* caption : grid_.captions) {
    resolve_box_model(*caption, std::nullopt);
    const auto& cu = state_.get(*caption);
    caption_min =
        std::max(caption_min, calculate_min_content_width(*caption) + horizontal_box_extra(*caption) +
                                  cu.margin.left + cu.margin.right);
  }
  const CSSPixels table_extra = horizontal_box_extra(root_);
  if (intrinsic) {
    CSSPixels grid = available_space.width.is_min_content() ? columns_total(false) : grid_max_width();
    automatic_width_ = std::max(grid, caption_min - table_extra);
    automatic_height_ = 0;
    return;
  }

  const CSSPixels spacing_total =
      columns_.empty() ? CSSPixels(0) : spacing_x() * static_cast<int>(columns_.size() + 1);
  const CSSPixels grid_width = std::max<CSSPixels>(0, used.content_width - spacing_total);
  if (fixed) {
    compute_fixed_column_widths(grid_width);
  } else {
    distribute_width_to_columns(grid_width);
  }
  compute_row_heights();
  position_cells_rows_and_groups();
  automatic_width_ = used.content_width;
}

void TableFormattingContext::build_grid_and_cell_boxes(std::optional<CSSPixels> percentage_basis) {
  grid_ = build_table_grid(root_);
  columns_.assign(grid_.columns.size(), {});
  rows_.assign(grid_.rows.size(), {});
  cells_.assign(grid_.cells.size(), {});
  const bool collapse = collapses_borders(root_);
  if (collapse) collapsed_ = resolve_collapsed_borders(root_, grid_);
  // Rows, groups and columns take no room of their own: no margins, padding or borders in the grid.
  auto clear_box = [&](const Box* box) {
    if (!box) return;
    auto& u = state_.get_mutable(*box);
    u.margin = u.padding = u.border = {};
  };
  for (const auto& r : grid_.rows) clear_box(r.box);
  for (const auto& g : grid_.groups) clear_box(g.box);
  for (const auto& c : grid_.columns) clear_box(c.box);
  for (const Box* g : grid_.column_groups) clear_box(g);
  for (std::size_t i = 0; i < grid_.cells.size(); ++i) {
    const Box& cell = *grid_.cells[i].box;
    resolve_box_model(cell, percentage_basis);
    auto& u = state_.get_mutable(cell);
    u.margin = {};
    if (collapse) {
      // 17.6.2: half of each resolved border lies in the cell, the other half in its neighbour.
      const auto& b = collapsed_[i];
      u.border = {border_end_half(b.top.width), border_start_half(b.right.width),
                  border_start_half(b.bottom.width), border_end_half(b.left.width)};
      state_.set_collapsed_borders(cell, b);
    }
  }
}

void TableFormattingContext::compute_column_measures() {
  // A cell's border-box min- and max-content widths; a fixed width makes it ask for that instead of its
  // max-content width, never below its min-content width.
  struct Contribution {
    CSSPixels min = 0, max = 0;
    bool fixed = false;
    double percent = 0;
  };
  auto contribution_of = [&](const Box& cell) {
    Contribution c;
    const CSSPixels extra = horizontal_box_extra(cell);
    c.min = calculate_min_content_width(cell) + extra;
    c.max = std::max(c.min, calculate_max_content_width(cell) + extra);
    const auto& s = cell.style();
    auto border_box = [&](CSSPixels v) { return s.box_sizing == BoxSizing::BorderBox ? v : v + extra; };
    if (auto w = fixed_of(s.width)) {
      c.fixed = true;
      c.max = std::max(c.min, border_box(*w));
    }
    // A max-width caps both widths, as the reference engine does; a min-width then raises them.
    if (auto max = fixed_of(s.max_width)) {
      c.min = std::min(c.min, std::max(extra, border_box(*max)));
      c.max = std::min(c.max, std::max(extra, border_box(*max)));
    }
    if (auto min = fixed_of(s.min_width)) {
      c.min = std::max(c.min, border_box(*min));
      c.max = std::max(c.max, c.min);
    }
    c.percent = percent_of(s.width);
    return c;
  };
  auto merge = [](ColumnMeasure& column, const Contribution& c) {
    column.min = std::max(column.min, c.min);
    if (c.fixed && !column.constrained) {
      column.max = c.max;
      column.constrained = true;
    } else if (c.fixed == column.constrained) {
      column.max = std::max(column.max, c.max);
    }
    column.percent = std::max(column.percent, c.percent);
  };
  // Column boxes first: a width there is a fixed width for the column's cells.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    for (const Box* box : {grid_.columns[i].group, grid_.columns[i].box}) {
      if (!box) continue;
      Contribution c;
      if (auto w = fixed_of(box->style().width)) {
        c.fixed = true;
        c.max = *w;
      }
      c.percent = percent_of(box->style().width);
      if (c.fixed || c.percent > 0) merge(columns_[i], c);
    }
  }
  std::vector<std::size_t> spanning;
  for (std::size_t i = 0; i < grid_.cells.size(); ++i) {
    const auto& cell = grid_.cells[i];
    if (cell.colspan > 1) {
      spanning.push_back(i);
      continue;
    }
    merge(columns_[cell.column], contribution_of(*cell.box));
  }
  for (auto& c : columns_) c.max = std::max(c.max, c.min);
  // Cells spanning columns, narrowest spans first: what they ask for beyond their columns' widths goes
  // to those columns in proportion to their max widths.
  std::stable_sort(spanning.begin(), spanning.end(), [&](std::size_t a, std::size_t b) {
    return grid_.cells[a].colspan < grid_.cells[b].colspan;
  });
  for (std::size_t i : spanning) {
    const auto& cell = grid_.cells[i];
    const Contribution c = contribution_of(*cell.box);
    const CSSPixels spacing = spacing_x() * (cell.colspan - 1);
    CSSPixels have_min = spacing, have_max = spacing;
    double have_percent = 0;
    for (int k = cell.column; k < cell.column + cell.colspan; ++k) {
      have_min += columns_[k].min;
      have_max += columns_[k].max;
      have_percent += columns_[k].percent;
    }
    auto column = [&](int k) -> ColumnMeasure& { return columns_[cell.column + k]; };
    auto by_max = [&](int k) { return column(k).max.to_double(); };
    if (c.min > have_min)
      share(c.min - have_min, cell.colspan, by_max, [&](int k, CSSPixels part) { column(k).min += part; });
    if (c.max > have_max)
      share(c.max - have_max, cell.colspan, by_max, [&](int k, CSSPixels part) { column(k).max += part; });
    if (c.percent > have_percent) {
      // The rest of the cell's percentage goes to its columns without one, by their max widths.
      int without = 0;
      double weight = 0;
      for (int k = 0; k < cell.colspan; ++k) {
        if (column(k).percent == 0) {
          ++without;
          weight += by_max(k);
        }
      }
      for (int k = 0; k < cell.colspan && without > 0; ++k) {
        if (column(k).percent != 0) continue;
        column(k).percent = (c.percent - have_percent) * (weight > 0 ? by_max(k) / weight : 1.0 / without);
      }
    }
    for (int k = 0; k < cell.colspan; ++k) column(k).max = std::max(column(k).max, column(k).min);
  }
  // Percentages past 100% in total are cut, from the last column back.
  double percent_total = 0;
  for (auto& c : columns_) {
    c.percent = std::clamp(c.percent, 0.0, 100.0 - percent_total);
    percent_total += c.percent;
  }
}

CSSPixels TableFormattingContext::grid_max_width() const {
  CSSPixels total = columns_total(true);
  // Percentage columns ask for a grid wide enough that their max widths are their percentages of it, and
  // the rest have the room that percentages leave.
  double percent_total = 0;
  CSSPixels other_max = 0;
  CSSPixels needed = 0;
  for (const auto& c : columns_) {
    if (c.percent > 0) {
      percent_total += c.percent;
      needed = std::max(needed, CSSPixels(c.max.to_double() * 100.0 / c.percent));
    } else {
      other_max += c.max;
    }
  }
  if (percent_total > 0 && percent_total < 100)
    needed = std::max(needed, CSSPixels(other_max.to_double() * 100.0 / (100.0 - percent_total)));
  const CSSPixels spacing =
      total - std::accumulate(columns_.begin(), columns_.end(), CSSPixels(0),
                              [](CSSPixels a, const ColumnMeasure& c) { return a + c.max; });
  return std::max(total, needed + spacing);
}

void TableFormattingContext::compute_fixed_column_widths(CSSPixels grid_width) {
  std::vector<std::optional<CSSPixels>> given(columns_.size());
  auto width_of = [&](const Length& w) -> std::optional<CSSPixels> {
    if (auto px = fixed_of(w)) return *px;
    if (double p = percent_of(w); p > 0) return CSSPixels(grid_width.to_double() * p / 100.0);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    for (const Box* box : {grid_.columns[i].group, grid_.columns[i].box})
      if (box)
        if (auto w = width_of(box->style().width)) given[i] = *w;
  }
  // 17.5.2.1: a column no column box sizes takes the width of its cell in the first row, a spanning
  // cell's split evenly across its columns.
  if (!grid_.rows.empty()) {
    for (std::size_t i = grid_.row_cells[0]; i < grid_.row_cells[1]; ++i) {
      const auto& cell = grid_.cells[i];
      auto w = width_of(cell.box->style().width);
      if (!w) continue;
      const CSSPixels extra = horizontal_box_extra(*cell.box);
      const auto& cs = cell.box->style();
      auto to_border_box = [&](CSSPixels v) { return cs.box_sizing == BoxSizing::BorderBox ? v : v + extra; };
      CSSPixels border_box = to_border_box(*w);
      // The cell's own max-width caps the width it gives; its min-width plays no part here, as in the
      // reference engine.
      if (auto max = fixed_of(cs.max_width)) border_box = std::min(border_box, to_border_box(*max));
      border_box = std::max(border_box, extra) - spacing_x() * (cell.colspan - 1);
      for (int k = cell.column; k < cell.column + cell.colspan; ++k)
        if (!given[k]) given[k] = border_box / cell.colspan;
    }
  }
  CSSPixels assigned = 0;
  int unassigned = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    columns_[i].width = given[i].value_or(0);
    assigned += columns_[i].width;
    if (!given[i]) ++unassigned;
  }
  const CSSPixels rest = grid_width - assigned;
  if (rest <= 0) return;
  // The width left goes evenly to the columns with no width, or else to all in proportion to theirs.
  if (unassigned > 0) {
    std::vector<int> open;
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (!given[i]) open.push_back(static_cast<int>(i));
    share(
        rest, unassigned, [](int) { return 0.0; },
        [&](int k, CSSPixels part) { columns_[open[k]].width += part; });
  } else {
    share(
        rest, static_cast<int>(columns_.size()), [&](int k) { return columns_[k].width.to_double(); },
        [&](int k, CSSPixels part) { columns_[k].width += part; });
  }
}

void TableFormattingContext::distribute_width_to_columns(CSSPixels grid_width) {
  const int n = static_cast<int>(columns_.size());
  if (n == 0) return;
  auto percent_width = [&](const ColumnMeasure& c) {
    return std::max(c.min, CSSPixels(grid_width.to_double() * c.percent / 100.0));
  };
  // The four guesses, each a width per column.
  auto guess = [&](int which, const ColumnMeasure& c) -> CSSPixels {
    if (which == 0) return c.min;
    if (c.percent > 0) return percent_width(c);
    if (which == 1) return c.min;
    if (which == 2) return c.constrained ? c.max : c.min;
    return c.max;
  };
  CSSPixels sums[4] = {0, 0, 0, 0};
  for (int g = 0; g < 4; ++g)
    for (const auto& c : columns_) sums[g] += guess(g, c);
  if (grid_width <= sums[0]) {
    for (auto& c : columns_) c.width = c.min;
    return;
  }
  for (int g = 0; g < 3; ++g) {
    if (grid_width > sums[g + 1]) continue;
    // Between two guesses: each column moves the same fraction of the way from the one to the other.
    const double t = sums[g + 1] == sums[g] ? 1.0 : (grid_width - sums[g]) / (sums[g + 1] - sums[g]);
    CSSPixels given = 0;
    for (int k = 0; k < n; ++k) {
      auto& c = columns_[k];
      const CSSPixels from = guess(g, c), to = guess(g + 1, c);
      c.width = k == n - 1 ? grid_width - given : from + CSSPixels((to - from).to_double() * t);
      given += c.width;
    }
    return;
  }
  // Wider than every column's max: the rest goes to the automatic columns, else to the fixed ones,
  // else to those with percentages.
  for (auto& c : columns_) c.width = guess(3, c);
  std::vector<int> takers;
  for (int pass = 0; pass < 3 && takers.empty(); ++pass) {
    for (int k = 0; k < n; ++k) {
      const auto& c = columns_[k];
      const bool percent = c.percent > 0;
      if ((pass == 0 && !percent && !c.constrained) || (pass == 1 && !percent && c.constrained) ||
          (pass == 2 && percent))
        takers.push_back(k);
    }
  }
  const bool by_percent = !takers.empty() && columns_[takers[0]].percent > 0;
  share(
      grid_width - sums[3], static_cast<int>(takers.size()),
      [&](int i) {
        const auto& c = columns_[takers[i]];
        return by_percent ? c.percent : c.max.to_double();
      },
      [&](int i, CSSPixels part) { columns_[takers[i]].width += part; });
}

void TableFormattingContext::compute_row_heights() {
  for (std::size_t i = 0; i < grid_.cells.size(); ++i) {
    const auto& cell = grid_.cells[i];
    const Box& box = *cell.box;
    auto& u = state_.get_mutable(box);
    u.content_width =
        std::max<CSSPixels>(0, span_width(cell.column, cell.colspan) - horizontal_box_extra(box));
    u.has_definite_width = true;
    layout_at_content_width(box, std::nullopt, std::nullopt);
    const auto& after = state_.get(box);
    CSSPixels height = after.border_box_height();
    // A cell's height is a minimum: the content may make it taller.
    if (auto h = specified_content_height(box, std::nullopt))
      height = std::max(height, *h + vertical_box_extra(box));
    cells_[i].content_height = after.border_box_height();
    cells_[i].height = height;
    // 17.5.3: a cell with no line boxes takes the bottom of its content box as its baseline.
    cells_[i].baseline = after.first_baseline.value_or(after.content_offset_y() + after.content_height);
  }
  for (std::size_t r = 0; r < grid_.rows.size(); ++r) {
    if (const Box* row = grid_.rows[r].box)
      if (auto h = fixed_of(row->style().height)) {
        rows_[r].height = *h;
        rows_[r].fixed_height = true;
      }
  }
  // A cell's own length height fixes its row too: a table's extra height goes to the other rows first.
  for (const auto& cell : grid_.cells) {
    if (cell.rowspan == 1 && fixed_of(cell.box->style().height)) rows_[cell.row].fixed_height = true;
  }
  // Baseline-aligned cells of a row share one baseline, the lowest of theirs.
  std::vector<CSSPixels> below(grid_.rows.size(), 0);
  for (std::size_t i = 0; i < grid_.cells.size(); ++i) {
    const auto& cell = grid_.cells[i];
    if (!aligns_on_baseline(*cell.box)) continue;
    auto& row = rows_[cell.row];
    row.baseline = row.has_baseline ? std::max(row.baseline, cells_[i].baseline) : cells_[i].baseline;
    row.has_baseline = true;
    if (cell.rowspan == 1) below[cell.row] = std::max(below[cell.row], cells_[i].height - cells_[i].baseline);
  }
  std::vector<std::size_t> spanning;
  for (std::size_t i = 0; i < grid_.cells.size(); ++i) {
    const auto& cell = grid_.cells[i];
    if (cell.rowspan > 1) {
      spanning.push_back(i);
      continue;
    }
    rows_[cell.row].height = std::max(rows_[cell.row].height, cells_[i].height);
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].has_baseline) rows_[r].height = std::max(rows_[r].height, rows_[r].baseline + below[r]);
  }
  std::stable_sort(spanning.begin(), spanning.end(), [&](std::size_t a, std::size_t b) {
    return grid_.cells[a].rowspan < grid_.cells[b].rowspan;
  });
  for (std::size_t i : spanning) {
    const auto& cell = grid_.cells[i];
    CSSPixels have = spacing_y() * (cell.rowspan - 1);
    for (int r = cell.row; r < cell.row + cell.rowspan; ++r) have += rows_[r].height;
    if (cells_[i].height <= have) continue;
    share(
        cells_[i].height - have, cell.rowspan, [&](int k) { return rows_[cell.row + k].height.to_double(); },
        [&](int k, CSSPixels part) { rows_[cell.row + k].height += part; });
  }
  for (auto& row : rows_) {
    if (!row.has_baseline) row.baseline = 0;
  }
}

void TableFormattingContext::distribute_extra_height(CSSPixels grid_height) {
  const CSSPixels extra = grid_height - rows_total();
  if (extra <= 0 || rows_.empty()) return;
  std::vector<int> takers;
  for (std::size_t r = 0; r < rows_.size(); ++r)
    if (!rows_[r].fixed_height) takers.push_back(static_cast<int>(r));
  if (takers.empty()) {
    for (std::size_t r = 0; r < rows_.size(); ++r) takers.push_back(static_cast<int>(r));
  }
  share(
      extra, static_cast<int>(takers.size()), [&](int k) { return rows_[takers[k]].height.to_double(); },
      [&](int k, CSSPixels part) { rows_[takers[k]].height += part; });
}

void TableFormattingContext::layout_captions(CaptionSide side, CSSPixels width) {
  for (const Box* caption : grid_.captions) {
    if (caption->style().table.caption_side != side) continue;
    resolve_box_model(*caption, width);
    auto& u = state_.get_mutable(*caption);
    const CSSPixels fill = width - u.margin.left - u.margin.right - horizontal_box_extra(*caption);
    u.content_width =
        clamp_content_width(*caption, specified_content_width(*caption, width).value_or(fill), width);
    u.has_definite_width = true;
    layout_at_content_width(*caption, specified_content_height(*caption, std::nullopt), std::nullopt);
  }
}

CSSPixels TableFormattingContext::place_captions(CaptionSide side, CSSPixels top) {
  for (const Box* caption : grid_.captions) {
    if (caption->style().table.caption_side != side) continue;
    auto& u = state_.get_mutable(*caption);
    u.offset = {u.margin.left, top + u.margin.top};
    top += u.margin_box_height();
  }
  return top;
}

void TableFormattingContext::position_cells_rows_and_groups() {
  auto& table = state_.get_mutable(root_);
  const CSSPixels sx = spacing_x(), sy = spacing_y();
  const CSSPixels table_width = table.border_box_width();
  layout_captions(CaptionSide::Top, table_width);
  layout_captions(CaptionSide::Bottom, table_width);
  const CSSPixels captions_top = place_captions(CaptionSide::Top, 0);

  const CSSPixels origin_x = table.content_offset_x();
  const CSSPixels origin_y = captions_top + table.content_offset_y();
  CSSPixels x = origin_x + sx;
  for (auto& c : columns_) {
    c.x = x;
    x += c.width + sx;
  }
  const CSSPixels inner_width = columns_.empty() ? CSSPixels(0) : x - sx - (origin_x + sx);
  // 17.2: in a right-to-left table the first column is the rightmost.
  const bool rtl = root_.style().direction == Direction::Rtl;
  if (rtl) {
    for (auto& c : columns_) c.x = (origin_x + sx) * 2 + inner_width - c.x - c.width;
  }

  // A table taller than its rows: its height less the captions' is the grid's.
  // 17.5.3: the table's height, less its captions', is the least its grid's rows fill.
  // A percentage height is of the containing block's, which an in-flow table outside a grid has from its
  // parent (a grid item's is its area, which the grid gives by stretching it instead).
  std::optional<CSSPixels> containing_height;
  if (const Box* parent = root_.parent(); parent && !root_.is_out_of_flow() && !parent->is_grid_container()) {
    if (const auto& p = state_.get(*parent); p.has_definite_height) containing_height = p.content_height;
  }
  std::optional<CSSPixels> height_property;
  if (auto h = root_.style().height.resolve(containing_height)) {
    height_property = to_content_height(root_, *h);
  } else if (table.has_definite_height) {
    // Stretched by its grid or flex container, or a percentage of a definite height: the grid's rows
    // fill what the captions leave of it.
    const CSSPixels captions_bottom = place_captions(CaptionSide::Bottom, 0);
    height_property = std::max<CSSPixels>(0, table.content_height - captions_top - captions_bottom);
  }
  if (height_property) distribute_extra_height(*height_property);
  CSSPixels y = origin_y + sy;
  for (auto& r : rows_) {
    r.y = y;
    y += r.height + sy;
  }
  const CSSPixels grid_content_height = std::max(rows_total(), height_property.value_or(0));

  // Row groups hold their rows; rows hold the cells that start in them.
  for (const auto& g : grid_.groups) {
    if (!g.box) continue;
    auto& gu = state_.get_mutable(*g.box);
    const CSSPixels top = g.row_count > 0 ? rows_[g.first_row].y : y;
    const CSSPixels bottom =
        g.row_count > 0 ? rows_[g.first_row + g.row_count - 1].y + rows_[g.first_row + g.row_count - 1].height
                        : y;
    gu.offset = {origin_x + sx, top};
    gu.content_width = inner_width;
    gu.content_height = bottom - top;
  }
  for (std::size_t r = 0; r < grid_.rows.size(); ++r) {
    const Box* row = grid_.rows[r].box;
    auto& ru = state_.get_mutable(*row);
    Point origin{origin_x + sx, rows_[r].y};
    if (const Box* group = grid_.rows[r].group) {
      const auto& gu = state_.get(*group);
      origin.x -= gu.offset.x;
      origin.y -= gu.offset.y;
    }
    ru.offset = origin;
    ru.content_width = inner_width;
    ru.content_height = rows_[r].height;
  }
  for (std::size_t i = 0; i < grid_.cells.size(); ++i) {
    const auto& cell = grid_.cells[i];
    const Box& box = *cell.box;
    auto& u = state_.get_mutable(box);
    CSSPixels height = sy * (cell.rowspan - 1);
    for (int r = cell.row; r < cell.row + cell.rowspan; ++r) height += rows_[r].height;
    const int start_column = rtl ? cell.column + cell.colspan - 1 : cell.column;
    u.offset = {columns_[start_column].x - (origin_x + sx), 0};
    u.content_height = std::max<CSSPixels>(0, height - vertical_box_extra(box));
    // 17.5.4: the cell's content moves within the cell's box as its vertical-align says.
    CSSPixels shift = 0;
    switch (box.style().vertical_align) {
      case VerticalAlign::Top:
        break;
      case VerticalAlign::Middle:
        shift = (height - cells_[i].content_height) / 2;
        break;
      case VerticalAlign::Bottom:
        shift = height - cells_[i].content_height;
        break;
      default:
        shift = rows_[cell.row].baseline - cells_[i].baseline;
        break;
    }
    if (shift > 0) {
      for (const auto& child : box.children())
        if (!child->is_out_of_flow()) state_.get_mutable(*child).offset.y += shift;
      for (auto& f : state_.fragments_of(box)) f.rect.y += shift;
      if (u.first_baseline) *u.first_baseline += shift;
    }
    apply_relative_offset(box, u, inner_width, std::nullopt);
  }
  // Column boxes cover their columns' cells, from the first row to the last.
  auto place_columns = [&](const Box* box, int first, int count, Point parent) {
    auto& cu = state_.get_mutable(*box);
    const int last = first + count - 1;
    const CSSPixels left = count == 0 ? origin_x + sx : columns_[rtl ? last : first].x;
    const CSSPixels right =
        count == 0 ? left : columns_[rtl ? first : last].x + columns_[rtl ? first : last].width;
    cu.offset = {left - parent.x, origin_y + sy - parent.y};
    cu.content_width = right - left;
    cu.content_height = std::max<CSSPixels>(0, grid_content_height - 2 * sy);
  };
  for (const Box* group : grid_.column_groups) {
    int first = -1, count = 0;
    for (std::size_t c = 0; c < grid_.columns.size(); ++c) {
      if (grid_.columns[c].group != group) continue;
      if (first < 0) first = static_cast<int>(c);
      ++count;
    }
    place_columns(group, std::max(first, 0), count, {0, 0});
  }
  for (std::size_t c = 0; c < grid_.columns.size(); ++c) {
    const Box* box = grid_.columns[c].box;
    if (!box) continue;
    Point parent{0, 0};
    if (const Box* group = grid_.columns[c].group) parent = state_.get(*group).offset;
    int count = 1;
    while (c + count < grid_.columns.size() && grid_.columns[c + count].box == box) ++count;
    place_columns(box, static_cast<int>(c), count, parent);
    c += count - 1;
  }

  // The table's first baseline is its first row's.
  if (!rows_.empty()) {
    CSSPixels baseline = rows_[0].baseline;
    if (!rows_[0].has_baseline) {
      for (std::size_t i = grid_.row_cells[0]; i < grid_.row_cells[1]; ++i)
        baseline = std::max(baseline, cells_[i].baseline);
    }
    table.first_baseline = rows_[0].y + baseline;
  }
  const CSSPixels grid_border_box = grid_content_height + vertical_box_extra(root_);
  const CSSPixels captions_bottom = place_captions(CaptionSide::Bottom, captions_top + grid_border_box);
  automatic_height_ = captions_bottom - vertical_box_extra(root_);
  if (!grid_.captions.empty())
    state_.set_table_grid_rect(root_, {0, captions_top, table_width, grid_border_box});
}

}  // namespace htmldraw::layout
