// Multi-column layout: the used column count and width, each row of columns between spanners laid out
// once at the column width and cut into columns at line boxes and block boundaries, balanced or filled.
#include "htmldraw/layout/multicol_formatting_context.h"

#include <algorithm>
#include <queue>

#include "htmldraw/layout/block_formatting_context.h"
#include "htmldraw/layout/inline_formatting_context.h"

namespace htmldraw::layout {

namespace {

// orphans: 2 and widows: 2, the initial values: a break inside a paragraph should leave at least two of
// its lines in the column before it and two after it; a break that can't is a last resort.
constexpr std::size_t kOrphans = 2;
constexpr std::size_t kWidows = 2;

// The lines a break should leave after it in a paragraph of `count` lines: widows give way to orphans
// when it is too short for both, as the reference engine has it.
std::size_t widows_kept(std::size_t count) {
  return count >= kOrphans + kWidows ? kWidows : count - std::min(count, kOrphans);
}

bool avoids_breaks_inside(const Box& box) {
  return box.style().break_inside == BreakInside::Avoid ||
         box.style().break_inside == BreakInside::AvoidColumn;
}

// 8.1: boxes the flow goes into to find places to break, rather than moving them whole.
bool is_fragmented_inside(const Box& box) {
  if (!box.is_block_container() || box.is_replaced() || box.is_atomic_inline() || avoids_breaks_inside(box))
    return false;
  const auto& s = box.style();
  return !s.multicol.is_multicol() && !s.is_scroll_container() && !s.contain.size;
}

}  // namespace

MulticolFormattingContext::Columns MulticolFormattingContext::determine_used_column_count_and_width(
    CSSPixels available) const {
  const MulticolStyle& m = root_.style().multicol;
  Columns c;
  c.gap = std::max<CSSPixels>(0, m.gap.resolve_or_zero(available));
  // (03)-(08) N from column-count, or as many columns of column-width as fit, capped by column-count.
  if (!m.width) {
    c.count = m.count;
  } else {
    CSSPixels each = std::max(*m.width, LayoutUnit::epsilon()) + c.gap;
    double fit = std::floor((available + c.gap) / each);
    int n = static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(1 << 30)));
    c.count = m.count > 0 ? std::min(m.count, n) : n;
  }
  c.count = std::max(1, c.count);
  // (09) W := max(0, ((U + column-gap)/N - column-gap))
  c.width = std::max<CSSPixels>(0, (available + c.gap) / c.count - c.gap);
  return c;
}

void MulticolFormattingContext::run(const AvailableSpace& available_space) {
  if (available_space.width.is_intrinsic_sizing_constraint()) {
    compute_intrinsic_width(available_space);
    return;
  }
  auto& root_used = state_.get_mutable(root_);
  const CSSPixels available =
      root_used.has_definite_width ? root_used.content_width : available_space.width.to_px();
  columns_ = determine_used_column_count_and_width(available);
  content_width_ = available;
  state_.column_rows_of(root_).clear();

  // 6.1 Spanners split the content into rows of columns, each balanced on its own.
  CSSPixels y = 0;
  const auto& children = root_.children();
  std::size_t first = 0;
  if (root_.children_are_inline()) {
    y = layout_column_row(0, children.size(), y, available_space);
  } else {
    for (std::size_t i = 0; i <= children.size(); ++i) {
      if (i < children.size() && !is_column_spanner(*children[i])) continue;
      if (i > first) y = layout_column_row(first, i, y, available_space);
      if (i < children.size()) y = layout_spanner(i, y);
      first = i + 1;
    }
  }
  auto& after = state_.get_mutable(root_);
  after.content_width = available;
  content_height_ = y;
  after.first_baseline = first_baseline_;
  after.last_baseline = last_baseline_;
}

void MulticolFormattingContext::compute_intrinsic_width(const AvailableSpace& available_space) {
  const MulticolStyle& m = root_.style().multicol;
  std::unique_ptr<FormattingContext> inner;
  if (root_.children_are_inline())
    inner = std::make_unique<InlineFormattingContext>(context_, state_, root_);
  else
    inner = std::make_unique<BlockFormattingContext>(context_, state_, root_);
  if (!context_.past_deadline()) inner->run(available_space);
  CSSPixels column = inner->automatic_content_width();
  if (m.width) column = std::max(column, *m.width);
  const int count = std::max(1, m.count);
  content_width_ = column * count + std::max<CSSPixels>(0, m.gap.resolve_or_zero(std::nullopt)) * (count - 1);
}

CSSPixels MulticolFormattingContext::layout_spanner(std::size_t child, CSSPixels top) {
  const Box& spanner = *root_.children()[child];
  BlockFormattingContext block(context_, state_, root_);
  block.restrict_to_children(child, child + 1);
  if (!context_.past_deadline())
    block.run({AvailableSize::definite(content_width_), AvailableSize::indefinite()});
  state_.get_mutable(spanner).offset.y += top;
  const auto& used = state_.get(spanner);
  if (!first_baseline_ && used.first_baseline) first_baseline_ = used.offset.y + *used.first_baseline;
  if (auto last = used.last_baseline ? used.last_baseline : used.first_baseline)
    last_baseline_ = used.offset.y + *last;
  return top + block.automatic_content_height();
}

CSSPixels MulticolFormattingContext::layout_column_row(std::size_t first, std::size_t last, CSSPixels top,
                                                       const AvailableSpace& available_space) {
  auto& root_used = state_.get_mutable(root_);
  const CSSPixels origin_y = root_used.content_offset_y();
  const CSSPixels full_width = root_used.content_width;
  const std::optional<CSSPixels> baseline_before = root_used.first_baseline;

  // Lay the row's content out as one column of the column width.
  root_used.content_width = columns_.width;
  const AvailableSpace column_space{AvailableSize::definite(columns_.width), AvailableSize::indefinite()};
  std::unique_ptr<FormattingContext> flow;
  if (root_.children_are_inline()) {
    flow = std::make_unique<InlineFormattingContext>(context_, state_, root_);
  } else {
    auto block = std::make_unique<BlockFormattingContext>(context_, state_, root_);
    block->restrict_to_children(first, last);
    flow = std::move(block);
  }
  if (!context_.past_deadline()) flow->run(column_space);
  const CSSPixels flow_height = flow->automatic_content_height();
  auto& after_flow = state_.get_mutable(root_);
  after_flow.content_width = full_width;
  const std::optional<CSSPixels> flow_baseline = after_flow.first_baseline;
  const std::optional<CSSPixels> flow_last_baseline = after_flow.last_baseline;
  after_flow.first_baseline = baseline_before;

  std::vector<Unit> units;
  {
    CSSPixels lead = kInfinity;
    bool must_break = false;
    if (root_.children_are_inline()) {
      collect_lines(root_, 0, units, lead, must_break);
    } else {
      for (std::size_t i = first; i < last; ++i) {
        const Box& child = *root_.children()[i];
        collect_units(child, state_.get(child).offset.y, units, lead, must_break);
      }
    }
  }

  // 7.1 column-fill: a definite height filled in order with column-fill: auto, else the least height that
  // balances the content over the columns; content past the last column overflows into more of them.
  const CSSPixels flow_top = origin_y;
  const CSSPixels flow_bottom = origin_y + flow_height;
  std::optional<CSSPixels> available_height = available_space.height.definite_value();
  if (state_.get(root_).has_definite_height) available_height = state_.get(root_).content_height;
  if (available_height) available_height = std::max<CSSPixels>(0, *available_height - top);
  CSSPixels height;
  if (root_.style().multicol.fill == ColumnFill::Auto && available_height) {
    height = *available_height;
  } else {
    height = balanced_height(units, flow_top, flow_bottom, static_cast<std::size_t>(columns_.count));
    if (available_height) height = std::min(height, *available_height);
  }
  std::vector<std::size_t> starts = fill_columns(units, flow_top, height, units.size() + 1);

  // Each column's top in the one tall column, and how far it moves to its place in the row.
  const bool rtl = root_.style().direction == Direction::Rtl;
  const CSSPixels step = columns_.width + columns_.gap;
  const CSSPixels first_x = rtl ? full_width - columns_.width : CSSPixels(0);
  column_tops_.clear();
  column_shifts_.clear();
  for (std::size_t k = 0; k < starts.size(); ++k) {
    CSSPixels column_top = k == 0 ? flow_top : std::max(column_tops_.back(), units[starts[k]].lead);
    column_tops_.push_back(column_top);
    CSSPixels x = first_x + (rtl ? -step : step) * static_cast<int>(k);
    column_shifts_.push_back({x, origin_y + top - column_top});
  }
  // The row is as tall as its columns, or as its tallest column when that grew past them; a margin at
  // the end of the content is cut off at the column's end, as margins at breaks are.
  CSSPixels row_height = units.empty() ? CSSPixels(0) : height;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : units.size();
    CSSPixels bottom = column_tops_[k];
    for (std::size_t u = starts[k]; u < end; ++u) bottom = std::max(bottom, units[u].trail);
    row_height = std::max(row_height, bottom - column_tops_[k]);
  }
  if (root_.style().multicol.fill == ColumnFill::Auto && available_height)
    row_height = *available_height;
  else if (available_height)
    row_height = std::min(row_height, height);

  row_height_ = row_height;
  if (root_.children_are_inline()) {
    move_lines_into_columns(root_, 0, {0, 0});
  } else {
    for (std::size_t i = first; i < last; ++i) {
      const Box& child = *root_.children()[i];
      if (child.is_out_of_flow()) continue;
      move_into_columns(child, state_.get(child).offset.y, {0, 0});
    }
  }
  if (!first_baseline_ && flow_baseline)
    first_baseline_ = *flow_baseline + column_shifts_[column_at(*flow_baseline)].y;
  if (flow_last_baseline)
    last_baseline_ = *flow_last_baseline + column_shifts_[column_at(*flow_last_baseline)].y;

  state_.column_rows_of(root_).push_back({root_used.content_offset_x() + first_x, origin_y + top, row_height,
                                          columns_.width, rtl ? -step : step,
                                          static_cast<int>(units.empty() ? 0 : starts.size())});
  return top + row_height;
}

void MulticolFormattingContext::collect_lines(const Box& container, CSSPixels top, std::vector<Unit>& units,
                                              CSSPixels& lead, bool& must_break) const {
  const auto* lines = state_.line_spans(container);
  if (!lines) return;
  const std::size_t count = lines->size();
  for (std::size_t i = 0; i < count; ++i) {
    const LineSpan& line = (*lines)[i];
    Unit unit;
    unit.top = top + line.top;
    unit.bottom = unit.trail = top + line.bottom;
    unit.lead = std::min(lead, unit.top);
    unit.must_break_before = must_break;
    unit.line = i;
    unit.lines_left = count - i;
    units.push_back(unit);
    lead = kInfinity;
    must_break = false;
  }
}

void MulticolFormattingContext::collect_units(const Box& box, CSSPixels top, std::vector<Unit>& units,
                                              CSSPixels& lead, bool& must_break) const {
  if (box.is_out_of_flow() || box.is_floating() || box.is_text() || box.is_line_break()) return;
  const auto& used = state_.get(box);
  const CSSPixels border_top = top;
  const CSSPixels border_bottom = top + used.border_box_height();
  const auto& s = box.style();
  if (s.break_before == BreakBetween::Column && !units.empty()) must_break = true;
  lead = std::min(lead, border_top);
  const std::size_t first_unit = units.size();
  if (is_fragmented_inside(box)) {
    if (box.children_are_inline()) {
      collect_lines(box, top, units, lead, must_break);
    } else {
      for (const auto& child : box.children())
        collect_units(*child, top + state_.get(*child).offset.y, units, lead, must_break);
    }
  }
  if (units.size() == first_unit) {
    // Laid out whole: a picture, a flex or grid container, an empty block, or one that avoids breaks.
    if (used.border_box_height() <= 0 && !avoids_breaks_inside(box)) return;
    Unit unit;
    unit.top = border_top;
    unit.bottom = unit.trail = border_bottom;
    unit.lead = std::min(lead, border_top);
    unit.must_break_before = must_break;
    units.push_back(unit);
    lead = kInfinity;
    must_break = false;
  } else {
    units.back().trail = std::max(units.back().trail, border_bottom);
  }
  if (s.break_after == BreakBetween::Column) must_break = true;
}

std::vector<std::size_t> MulticolFormattingContext::fill_columns(const std::vector<Unit>& units,
                                                                 CSSPixels flow_top, CSSPixels height,
                                                                 std::size_t limit, CSSPixels* shortage) {
  std::vector<std::size_t> starts{0};
  CSSPixels column_top = flow_top;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool forced = i > starts.back() && units[i].must_break_before;
    if (!forced && (i == starts.back() || units[i].trail - column_top <= height)) continue;
    std::size_t at = i;
    if (!forced) {
      // The latest place in this column the flow may break that keeps orphans and widows, else the
      // latest that breaks them, as the reference engine's last resort; with none, the column grows past
      // its height until there is one, as its balancing makes it.
      const std::size_t column_start = starts.back();
      auto keeps_lines = [&](std::size_t u) {
        const Unit& unit = units[u];
        return unit.line == 0 || (std::min(unit.line, u - column_start) >= kOrphans &&
                                  unit.lines_left >= widows_kept(unit.line + unit.lines_left));
      };
      while (at > column_start && !(units[at].may_break_before && keeps_lines(at))) --at;
      if (at == column_start) {
        at = i;
        while (at > column_start && !units[at].may_break_before) --at;
      }
      if (at == column_start) continue;
      const CSSPixels missing = units[i].trail - column_top - height;
      if (shortage && (*shortage == 0 || missing < *shortage)) *shortage = missing;
    }
    starts.push_back(at);
    if (starts.size() > limit) return starts;
    column_top = std::max(column_top, units[at].lead);
    i = at;
  }
  return starts;
}

CSSPixels MulticolFormattingContext::balanced_height(const std::vector<Unit>& units, CSSPixels flow_top,
                                                     CSSPixels flow_bottom, std::size_t count) {
  CSSPixels high = flow_bottom - flow_top;
  for (const Unit& u : units) high = std::max(high, u.trail - flow_top);
  if (units.empty()) return std::max<CSSPixels>(0, high);
  // Forced breaks may ask for more columns than there are: then the fewest any height gives.
  const std::size_t fewest = fill_columns(units, flow_top, high, units.size() + 1).size();
  const std::size_t wanted = std::max(count, fewest);
  // No column is less tall than the tallest piece of the flow that is never cut.
  CSSPixels tallest = 0;
  for (const Unit& u : units) tallest = std::max(tallest, u.bottom - u.top);

  // As the reference engine balances: the content between forced breaks shares the columns, each new
  // column going to the run whose columns are tallest, and the first guess is the tallest run's share.
  struct Run {
    CSSPixels size = 0;
    int columns = 1;
    CSSPixels share() const { return size / columns; }
  };
  std::vector<Run> runs;
  CSSPixels run_top = flow_top;
  for (std::size_t i = 1; i <= units.size(); ++i) {
    if (i < units.size() && !units[i].must_break_before) continue;
    const CSSPixels run_end = i < units.size() ? units[i].lead : std::max(flow_bottom, units.back().trail);
    runs.push_back({std::max<CSSPixels>(0, run_end - run_top)});
    if (i < units.size()) run_top = units[i].lead;
  }
  if (runs.size() == 1) {
    runs[0].columns = static_cast<int>(std::min<std::size_t>(count, 1 << 30));
  } else {
    // Past one column per piece, more columns make no run's share matter over the tallest piece.
    const std::size_t columns = std::min(count, runs.size() + units.size());
    auto shorter = [](const Run* a, const Run* b) { return a->share() < b->share(); };
    std::priority_queue<Run*, std::vector<Run*>, decltype(shorter)> by_share(shorter);
    for (Run& r : runs) by_share.push(&r);
    for (std::size_t more = runs.size(); more < columns; ++more) {
      Run* tallest_run = by_share.top();
      by_share.pop();
      ++tallest_run->columns;
      by_share.push(tallest_run);
    }
  }
  CSSPixels height = tallest;
  for (const Run& r : runs) height = std::max(height, r.share());
  // Then taller by the least that would have kept a piece in its column, until the content fits.
  constexpr int kStretches = 64;
  for (int i = 0; i < kStretches; ++i) {
    CSSPixels shortage = 0;
    if (fill_columns(units, flow_top, height, wanted, &shortage).size() <= wanted) return height;
    if (shortage <= 0) break;
    height += shortage;
  }
  // Past that many tries, the least height that fits.
  int high_raw = std::max(0, high.raw());
  int low_raw = std::min(high_raw, tallest.raw());
  while (low_raw < high_raw) {
    int mid = low_raw + (high_raw - low_raw) / 2;
    if (fill_columns(units, flow_top, LayoutUnit::from_raw(mid), wanted).size() <= wanted)
      high_raw = mid;
    else
      low_raw = mid + 1;
  }
  return LayoutUnit::from_raw(high_raw);
}

std::size_t MulticolFormattingContext::column_at(CSSPixels y) const {
  auto it = std::upper_bound(column_tops_.begin(), column_tops_.end(), y);
  return it == column_tops_.begin() ? 0 : static_cast<std::size_t>(it - column_tops_.begin()) - 1;
}

void MulticolFormattingContext::move_lines_into_columns(const Box& container, CSSPixels top,
                                                        Point own_shift) {
  // A float's lines are no place to break: a line the column's end cuts goes whole to the next column,
  // starting at its top, and the float's lines after it move down with it, as the reference engine
  // has them.
  std::vector<std::pair<std::size_t, CSSPixels>> float_lines;  // each line's column and push down
  const auto* lines = container.is_floating() ? state_.line_spans(container) : nullptr;
  if (lines) {
    CSSPixels push = 0;
    std::size_t column = column_at(top);
    for (const LineSpan& line : *lines) {
      const std::size_t end = column_at(std::max(top + line.top, top + line.bottom - LayoutUnit::epsilon()));
      if (end != column) push = 0;
      if (end != column && column_at(top + line.top) != end) push = column_tops_[end] - (top + line.top);
      column = end;
      float_lines.emplace_back(end, push);
    }
  }
  auto shift_at = [&](CSSPixels y) {
    if (lines) {
      for (std::size_t j = 0; j < lines->size(); ++j) {
        if (y >= (*lines)[j].bottom && j + 1 < lines->size()) continue;
        Point shift = column_shifts_[float_lines[j].first];
        shift.y += float_lines[j].second;
        return shift;
      }
    }
    return column_shifts_[column_at(top + y)];
  };
  if (state_.fragments(container)) {
    for (TextFragment& f : state_.fragments_of(container)) {
      Point shift = shift_at(f.rect.y + f.baseline);
      f.rect.x += shift.x - own_shift.x;
      f.rect.y += shift.y - own_shift.y;
    }
  }
  if (state_.inline_box_parts(container)) {
    for (InlineBoxPart& part : state_.inline_box_parts_of(container)) {
      Point shift = shift_at(part.rect.y + part.rect.height / 2);
      part.rect.x += shift.x - own_shift.x;
      part.rect.y += shift.y - own_shift.y;
    }
  }
  for (const auto& child : container.children()) {
    if (child->is_text() || child->is_line_break() || child->is_out_of_flow()) continue;
    move_into_columns(*child, top + state_.get(*child).offset.y, own_shift);
  }
}

void MulticolFormattingContext::move_into_columns(const Box& box, CSSPixels top, Point parent_shift) {
  const std::size_t first = column_at(top);
  const Point shift = column_shifts_[first];
  auto& used = state_.get_mutable(box);
  used.offset.x += shift.x - parent_shift.x;
  used.offset.y += shift.y - parent_shift.y;
  if (!is_fragmented_inside(box) && !box.is_inline_level()) return;
  if (box.is_atomic_inline()) return;
  // A block cut between columns is drawn in a piece in each, each piece reaching to its column's end but
  // the last.
  const CSSPixels bottom = top + used.border_box_height();
  const std::size_t last = column_at(std::max(top, bottom - LayoutUnit::epsilon()));
  if (last > first && !box.is_inline_level()) {
    auto& pieces = state_.column_pieces_of(box);
    pieces.clear();
    for (std::size_t k = first; k <= last; ++k) {
      const CSSPixels from = k == first ? top : column_tops_[k];
      const CSSPixels to = k == last ? bottom : std::max(from, column_tops_[k] + row_height_);
      const Point moved{column_shifts_[k].x - shift.x, column_shifts_[k].y - shift.y};
      pieces.push_back({moved, from - top + moved.y, to - from});
    }
  } else {
    state_.drop_column_pieces(box);
  }
  move_lines_into_columns(box, top, shift);
}

}  // namespace htmldraw::layout
