// Grid item placement: line resolution with names and spans, and the auto-placement algorithm.
#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>
#include <vector>

#include "htmldraw/layout/grid_formatting_context.h"

namespace htmldraw::layout {

namespace {

std::vector<int> named_lines(const std::vector<GridLineNames>& names, const std::string& name) {
  std::vector<int> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::find(names[i].begin(), names[i].end(), name) != names[i].end())
      out.push_back(static_cast<int>(i));
  }
  return out;
}

int clamp_line(int line) { return std::clamp(line, -kMaxGridTracks, kMaxGridTracks); }

// The cells placed items cover, as merged runs along the flow axis for each line of the other axis, so
// asking whether an area is free costs a lookup per line it spans rather than a look at every placed item.
class Occupancy {
 public:
  // Cells [f_start, f_end) × [o_start, o_end).
  void mark(int f_start, int f_end, int o_start, int o_end) {
    if (f_start >= f_end) return;
    for (int o = o_start; o < o_end; ++o) {
      auto& runs = line(o);
      int s = f_start, e = f_end;
      // Merge with every run it touches or overlaps.
      auto it = runs.upper_bound(s);
      if (it != runs.begin() && std::prev(it)->second >= s) --it;
      while (it != runs.end() && it->first <= e) {
        s = std::min(s, it->first);
        e = std::max(e, it->second);
        it = runs.erase(it);
      }
      runs.emplace(s, e);
    }
  }
  // The furthest occupied cell along the flow axis inside the area, or -1 when it is free.
  int last_occupied(int f_start, int f_end, int o_start, int o_end) const {
    int last = -1;
    for (int o = std::max(o_start, 0); o < o_end && o < static_cast<int>(lines_.size()); ++o) {
      const auto& runs = lines_[static_cast<std::size_t>(o)];
      // Runs are disjoint: only the last one starting before the area's end can reach into it.
      auto it = runs.lower_bound(f_end);
      if (it == runs.begin()) continue;
      --it;
      if (it->second > f_start) last = std::max(last, std::min(it->second, f_end) - 1);
    }
    return last;
  }
  // The first line from which cells [0, width) aren't all occupied. Lines only fill up, so where the last
  // call stopped is where this one starts.
  int first_line_with_room(int width) {
    if (width != full_width_) full_width_ = width, full_lines_ = 0;
    while (full_lines_ < static_cast<int>(lines_.size())) {
      const auto& runs = lines_[static_cast<std::size_t>(full_lines_)];
      if (runs.empty() || runs.begin()->first > 0 || runs.begin()->second < width) break;
      ++full_lines_;
    }
    return full_lines_;
  }

 private:
  std::map<int, int>& line(int o) {
    if (o >= static_cast<int>(lines_.size())) lines_.resize(static_cast<std::size_t>(o) + 1);
    return lines_[static_cast<std::size_t>(o)];
  }
  std::vector<std::map<int, int>> lines_;  // run start → run end (exclusive)
  int full_width_ = -1;
  int full_lines_ = 0;
};

}  // namespace

// 8.3 Line-based Placement: "<integer> && <custom-ident>? Contributes the Nth grid line to the grid item's
// placement ... If not enough lines with that name exist, all implicit grid lines are assumed to have that
// name".
int GridFormattingContext::resolve_line(Axis axis, const GridLine& line, bool is_start) const {
  int explicit_lines = static_cast<int>(explicit_tracks_[axis].size());
  if (line.name.empty()) {
    int n = line.integer;
    return clamp_line(n > 0 ? n - 1 : explicit_lines + 1 + n);
  }
  int n = line.integer;
  if (n == 0) {
    // "<custom-ident>: First attempt to match the grid area's edge to a named grid area"
    auto edge = named_lines(explicit_line_names_[axis], line.name + (is_start ? "-start" : "-end"));
    if (!edge.empty()) return edge.front();
    n = 1;
  }
  auto lines = named_lines(explicit_line_names_[axis], line.name);
  int count = static_cast<int>(lines.size());
  if (n > 0)
    return clamp_line(n <= count ? lines[static_cast<std::size_t>(n - 1)] : explicit_lines + (n - count));
  int m = -n;
  return clamp_line(m <= count ? lines[static_cast<std::size_t>(count - m)] : -(m - count));
}

// "span && [ <integer> || <custom-ident> ]": the Nth line of that name from `from`, implicit lines counting
// as named.
int GridFormattingContext::find_named_line(Axis axis, const std::string& name, int nth, int from,
                                           bool forward) const {
  int explicit_lines = static_cast<int>(explicit_tracks_[axis].size());
  auto lines = named_lines(explicit_line_names_[axis], name);
  if (forward) {
    int seen = 0;
    for (int l : lines) {
      if (l > from && ++seen == nth) return l;
    }
    return clamp_line(std::max(explicit_lines, from) + (nth - seen));
  }
  int seen = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (*it < from && ++seen == nth) return *it;
  }
  return clamp_line(std::min(0, from) - (nth - seen));
}

// 8.3.1 Grid Placement Conflict Handling.
GridFormattingContext::AxisPlacement GridFormattingContext::resolve_axis_placement(const Box& box,
                                                                                   Axis axis) const {
  const GridStyle& g = *box.style().grid;
  const GridLine& start = axis == kColumns ? g.column_start : g.row_start;
  const GridLine& end = axis == kColumns ? g.column_end : g.row_end;
  auto span_count = [](const GridLine& l) {
    return std::clamp(l.integer == 0 ? 1 : l.integer, 1, kMaxGridTracks);
  };
  AxisPlacement p;
  using K = GridLine::Kind;
  if (start.kind == K::Line) {
    int s = resolve_line(axis, start, true);
    int e = s + 1;
    if (end.kind == K::Line) {
      e = resolve_line(axis, end, false);
      // "If the placement for a grid item contains two lines, and the start line is further end-ward than the
      // end line, swap the two lines. If the start line is equal to the end line, remove the end line."
      if (e < s) std::swap(s, e);
      if (e == s) e = s + 1;
    } else if (end.kind == K::Span) {
      e = end.name.empty() ? s + span_count(end) : find_named_line(axis, end.name, span_count(end), s, true);
    }
    return {true, s, e - s};
  }
  if (end.kind == K::Line) {
    int e = resolve_line(axis, end, false);
    int s = e - 1;
    if (start.kind == K::Span) {
      s = start.name.empty() ? e - span_count(start)
                             : find_named_line(axis, start.name, span_count(start), e, false);
    }
    return {true, s, e - s};
  }
  // "If the grid item has an automatic position and a grid span for a named line in that dimension, instead
  // treat the grid span as one." Two spans: the end one is ignored.
  const GridLine& span = start.kind == K::Span ? start : end;
  if (span.kind == K::Span) p.span = span.name.empty() ? span_count(span) : 1;
  return p;
}

// 8.5 Grid Item Placement Algorithm.
void GridFormattingContext::run_grid_item_placement_algorithm() {
  std::vector<std::array<AxisPlacement, 2>> placements;
  placements.reserve(items_.size());
  std::array<int, 2> min_start{0, 0};
  for (const auto& item : items_) {
    placements.push_back(
        {resolve_axis_placement(*item.box, kColumns), resolve_axis_placement(*item.box, kRows)});
    for (Axis axis : {kColumns, kRows}) {
      if (placements.back()[axis].definite)
        min_start[axis] = std::min(min_start[axis], placements.back()[axis].start);
    }
  }
  // Implicit tracks before the explicit grid: shift every index so the first track is 0.
  for (Axis axis : {kColumns, kRows}) implicit_before_[axis] = -min_start[axis];
  // Unplaced items are marked with start -1.
  for (auto& item : items_) item.start = {-1, -1}, item.end = {-1, -1};

  GridAutoFlow flow = root_.style().grid->auto_flow;
  bool dense = flow == GridAutoFlow::RowDense || flow == GridAutoFlow::ColumnDense;
  // The flow axis is the one the cursor walks along; the other grows as needed.
  Axis f = flow == GridAutoFlow::Row || flow == GridAutoFlow::RowDense ? kColumns : kRows;
  Axis o = f == kColumns ? kRows : kColumns;
  Occupancy occupied;
  auto place = [&](GridItem& item, const std::array<AxisPlacement, 2>& p, int column, int row) {
    item.start = {column, row};
    item.end = {column + p[kColumns].span, row + p[kRows].span};
    occupied.mark(item.start[f], item.end[f], item.start[o], item.end[o]);
  };
  auto place_at = [&](GridItem& item, const std::array<AxisPlacement, 2>& p, int along_f, int along_o) {
    if (f == kColumns) {
      place(item, p, along_f, along_o);
    } else {
      place(item, p, along_o, along_f);
    }
  };
  // Where the next candidate along the flow axis is: past the furthest occupied cell in the way (every
  // position before it overlaps that cell too). The position itself when nothing is in the way.
  auto next_free = [&](const std::array<AxisPlacement, 2>& p, int along_f, int along_o) {
    int last = occupied.last_occupied(along_f, along_f + p[f].span, along_o, along_o + p[o].span);
    return last < 0 ? along_f : last + 1;
  };
  auto fits = [&](const std::array<AxisPlacement, 2>& p, int along_f, int along_o) {
    return next_free(p, along_f, along_o) == along_f;
  };

  // 1. "Position anything that's not auto-positioned."
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto& p = placements[i];
    if (!p[kColumns].definite || !p[kRows].definite) continue;
    place(items_[i], p, p[kColumns].start + implicit_before_[kColumns],
          p[kRows].start + implicit_before_[kRows]);
  }
  // 2. "Process the items locked to a given row."
  std::map<int, int> row_cursor;
  // Dense packing searches from the start each time, but cells only fill up: a search for an area of
  // the same size along the same line (or for the same fixed position) can start where the last one
  // found room, since nothing before that has room for it now either.
  std::map<std::tuple<int, int, int>, int> dense_from;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto& p = placements[i];
    if (!p[o].definite || p[f].definite) continue;
    int along_o = p[o].start + implicit_before_[o];
    int& searched = dense_from[{along_o, p[f].span, p[o].span}];
    int along_f = dense ? searched : row_cursor[along_o];
    for (int next = next_free(p, along_f, along_o); next != along_f; next = next_free(p, along_f, along_o))
      along_f = next;
    place_at(items_[i], p, along_f, along_o);
    row_cursor[along_o] = along_f + p[f].span;
    searched = along_f;
  }
  // 3. "Determine the columns in the implicit grid."
  int f_count = implicit_before_[f] + static_cast<int>(explicit_tracks_[f].size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& p = placements[i];
    if (p[f].definite) {
      f_count = std::max(f_count, p[f].start + implicit_before_[f] + p[f].span);
    } else {
      f_count = std::max(f_count, p[f].span);
    }
  }
  // 4. "Position the remaining grid items."
  int cursor_f = 0;
  int cursor_o = 0;
  // Where the last dense search for an area of (flow span, other span) found room, in the order the
  // search walks: line by line, along each line.
  std::map<std::pair<int, int>, std::pair<int, int>> dense_auto_from;
  std::map<std::tuple<int, int, int>, int> dense_fixed_from;  // (position, spans) → line
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto& item = items_[i];
    if (item.start[0] >= 0) continue;
    auto& p = placements[i];
    if (p[f].definite) {
      int along_f = p[f].start + implicit_before_[f];
      int* searched = nullptr;
      if (dense) {
        searched = &dense_fixed_from[{along_f, p[f].span, p[o].span}];
        cursor_o = *searched;
      } else if (along_f < cursor_f) {
        ++cursor_o;
      }
      cursor_f = along_f;
      while (!fits(p, cursor_f, cursor_o)) ++cursor_o;
      place_at(item, p, cursor_f, cursor_o);
      if (searched) *searched = cursor_o;
      continue;
    }
    std::pair<int, int>* searched = nullptr;
    if (dense) {
      // A line full across the implicit grid has no room for any item: dense packing starts below those.
      cursor_f = 0;
      cursor_o = occupied.first_line_with_room(f_count);
      auto [at, added] = dense_auto_from.try_emplace({p[f].span, p[o].span}, cursor_o, 0);
      searched = &at->second;
      if (std::pair(cursor_o, cursor_f) < *searched) std::tie(cursor_o, cursor_f) = *searched;
    }
    while (true) {
      while (cursor_f + p[f].span <= f_count) {
        int next = next_free(p, cursor_f, cursor_o);
        if (next == cursor_f) break;
        cursor_f = next;
      }
      if (cursor_f + p[f].span <= f_count) break;
      ++cursor_o;
      cursor_f = 0;
    }
    place_at(item, p, cursor_f, cursor_o);
    if (searched) *searched = {cursor_o, cursor_f};
  }
}

}  // namespace htmldraw::layout
