// Grid layout (CSS Grid Layout Level 2 without subgrid): the explicit and implicit grid, content alignment
// and the layout of each item in its grid area. Placement and track sizing are in their own files.
#include "htmldraw/layout/grid_formatting_context.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "htmldraw/layout/block_formatting_context.h"

namespace htmldraw::layout {

namespace {

CSSPixels definite_breadth(const GridBreadth& b, std::optional<CSSPixels> basis, bool& ok) {
  ok = b.is_fixed() && (!b.has_percent() || basis);
  if (!ok) return 0;
  return b.has_percent() ? b.resolve(*basis) : b.px;
}

}  // namespace

// 12.1 Grid Sizing Algorithm: columns first, then rows, then alignment and the items' own layout.
void GridFormattingContext::run(const AvailableSpace& available_space) {
  const auto& root_used = state_.get(root_);
  sizing_intrinsic_width_ = available_space.width.is_intrinsic_sizing_constraint();
  content_size_[kColumns] =
      sizing_intrinsic_width_ ? std::nullopt : std::optional<CSSPixels>(root_used.content_width);
  content_size_[kRows] = root_used.has_definite_height ? std::optional<CSSPixels>(root_used.content_height)
                                                       : available_space.height.definite_value();
  const auto& s = root_.style();
  auto to_width = [&](const Length& l) -> std::optional<CSSPixels> {
    auto v = l.resolve(std::nullopt);
    return v ? std::optional<CSSPixels>(to_content_width(root_, *v)) : std::nullopt;
  };
  auto to_height = [&](const Length& l) -> std::optional<CSSPixels> {
    auto v = l.resolve(std::nullopt);
    return v ? std::optional<CSSPixels>(to_content_height(root_, *v)) : std::nullopt;
  };
  max_size_ = {to_width(s.max_width), to_height(s.max_height)};
  min_size_ = {s.min_width.is_auto() ? std::nullopt : to_width(s.min_width),
               s.min_height.is_auto() ? std::nullopt : to_height(s.min_height)};
  gap_ = {gap(kColumns), gap(kRows)};
  percent_basis_ = content_size_;

  collect_grid_items();
  resolve_explicit_grid(kColumns);
  resolve_explicit_grid(kRows);
  run_grid_item_placement_algorithm();
  build_tracks(kColumns);
  build_tracks(kRows);
  collapse_empty_auto_fit_tracks(kColumns);
  collapse_empty_auto_fit_tracks(kRows);

  // 12.1 step 1: "First, the track sizing algorithm is used to resolve the sizes of the grid columns."
  run_track_sizing_algorithm(kColumns, available_space.width);
  const bool rows_size_items = items_take_height_from_rows();
  if (sizing_intrinsic_width_ && !rows_size_items) {
    automatic_width_ = total_size(kColumns);
    return;
  }
  auto columns_room = [&] {
    return sizing_intrinsic_width_ ? total_size(kColumns) : state_.get(root_).content_width;
  };
  automatic_width_ = columns_room();
  align_tracks(kColumns, automatic_width_);
  resolve_rows();
  // 12.1 step 3: "If the min-content contribution of any grid item has changed based on the row sizes and
  // alignment calculated in step 2, re-resolve the sizes of the grid columns ... (once only)"; here for
  // items whose percentage height the rows resolve. Step 4 then sizes the rows again.
  if (rows_size_items && take_heights_from_rows()) {
    run_track_sizing_algorithm(kColumns, available_space.width);
    automatic_width_ = columns_room();
    align_tracks(kColumns, automatic_width_);
    if (!sizing_intrinsic_width_) resolve_rows();
  }
  if (sizing_intrinsic_width_) {
    automatic_width_ = total_size(kColumns);
    return;
  }
  layout_grid_items();
}

// 12.1 step 2: "Next, the track sizing algorithm resolves the sizes of the grid rows."
void GridFormattingContext::resolve_rows() {
  for (auto& item : items_) {
    resolve_box_model(*item.box, area_size(item, kColumns));
    const auto& used = state_.get(*item.box);
    item.margin_start = {used.margin.left, used.margin.top};
    item.margin_end = {used.margin.right, used.margin.bottom};
    if (stretches(item, kColumns))
      shrink_scrollbars_to(*item.box, area_size(item, kColumns) - item.margins(kColumns), std::nullopt);
    item.box_extra = {horizontal_box_extra(*item.box), vertical_box_extra(*item.box)};
    item.used_width = item_width_in_area(item, area_size(item, kColumns));
  }
  shim_baseline_aligned_items();
  AvailableSize row_space =
      content_size_[kRows] ? AvailableSize::definite(*content_size_[kRows]) : AvailableSize::indefinite();
  run_track_sizing_algorithm(kRows, row_space);
  CSSPixels rows_total = total_size(kRows);
  // Percentage rows of an auto-height grid count as auto for its height, then resolve against that height.
  if (!content_size_[kRows] && has_percent_tracks(kRows)) {
    percent_basis_[kRows] = clamp_content_height(root_, rows_total, std::nullopt);
    build_tracks(kRows);
    collapse_empty_auto_fit_tracks(kRows);
    run_track_sizing_algorithm(kRows, row_space);
    rows_total = *percent_basis_[kRows];
  }
  automatic_height_ = rows_total;
  align_tracks(kRows, content_size_[kRows].value_or(clamp_content_height(root_, rows_total, std::nullopt)));
}

bool GridFormattingContext::items_take_height_from_rows() {
  if (std::none_of(items_.begin(), items_.end(),
                   [](const GridItem& item) { return item.box->style().height.has_percent(); }))
    return false;
  if (content_size_[kRows]) return true;
  // An intrinsic-width run still knows a height of the grid's own.
  if (!sizing_intrinsic_width_) return false;
  auto height = specified_content_height(root_, std::nullopt);
  if (!height) return false;
  content_size_[kRows] = percent_basis_[kRows] = clamp_content_height(root_, *height, std::nullopt);
  return true;
}

bool GridFormattingContext::take_heights_from_rows() {
  bool changed = false;
  for (auto& item : items_) {
    if (!item.box->style().height.has_percent()) continue;
    auto height = specified_content_height(*item.box, area_size(item, kRows));
    if (height && height != item.known_height) {
      item.known_height = height;
      changed = true;
    }
  }
  return changed;
}

CSSPixels GridFormattingContext::item_content_width(const GridItem& item, bool min_content) {
  if (item.known_height) return calculate_content_width_at_height(*item.box, min_content, *item.known_height);
  if (auto compressed = min_content ? compressible_min_content_width(*item.box) : std::nullopt)
    return *compressed;
  return min_content ? calculate_min_content_width(*item.box) : calculate_max_content_width(*item.box);
}

bool GridFormattingContext::has_percent_tracks(Axis axis) const {
  const GridStyle& g = *root_.style().grid;
  const auto& list = axis == kColumns ? g.template_columns : g.template_rows;
  const auto& autos = axis == kColumns ? g.auto_columns : g.auto_rows;
  auto percent = [](const GridTrackSize& t) {
    return t.min.has_percent() || t.max.has_percent() ||
           (t.fit_content_limit && t.fit_content_limit->has_percent());
  };
  return std::any_of(list.tracks.begin(), list.tracks.end(), percent) ||
         std::any_of(list.repeat_tracks.begin(), list.repeat_tracks.end(), percent) ||
         std::any_of(autos.begin(), autos.end(), percent);
}

CSSPixels GridFormattingContext::gap(Axis axis) const {
  const auto& s = root_.style();
  const Length& g = axis == kColumns ? s.column_gap : s.row_gap;
  return std::max<CSSPixels>(0, g.resolve_or_zero(content_size_[axis]));
}

void GridFormattingContext::collect_grid_items() {
  items_.clear();
  for (const auto& child : root_.children()) {
    if (child->is_out_of_flow()) continue;
    GridItem item;
    item.box = child.get();
    items_.push_back(item);
  }
  // "order-modified document order"
  std::stable_sort(items_.begin(), items_.end(), [](const GridItem& a, const GridItem& b) {
    return a.box->style().order < b.box->style().order;
  });
  for (auto& item : items_) {
    const Box& box = *item.box;
    // Percentages of margins and padding resolve against the grid area's width, not known yet; they are
    // resolved again once the columns are sized.
    resolve_box_model(box, std::nullopt);
    const auto& used = state_.get(box);
    const auto& m = box.style().margin;
    item.margin_start = {used.margin.left, used.margin.top};
    item.margin_end = {used.margin.right, used.margin.bottom};
    item.margin_start_auto = {m.left.is_auto(), m.top.is_auto()};
    item.margin_end_auto = {m.right.is_auto(), m.bottom.is_auto()};
    item.box_extra = {horizontal_box_extra(box), vertical_box_extra(box)};
  }
}

// 7.2.3.2 Repeat-to-fill: "the number of repetitions is the largest possible positive integer that does
// not cause the grid to overflow the content box of its grid container"; with only a minimum size, the
// smallest number that fulfils it; otherwise one.
int GridFormattingContext::compute_auto_repeat_count(Axis axis) const {
  const auto& list =
      axis == kColumns ? root_.style().grid->template_columns : root_.style().grid->template_rows;
  std::optional<CSSPixels> size = content_size_[axis];
  bool use_min = false;
  if (!size && max_size_[axis]) size = max_size_[axis];
  if (!size && min_size_[axis]) {
    size = min_size_[axis];
    use_min = true;
  }
  if (!size) return 1;
  std::optional<CSSPixels> basis = content_size_[axis] ? content_size_[axis] : size;
  // Each track counts at its max sizing function when definite, else its min (a max below a definite min
  // is floored by it).
  auto track_px = [&](const GridTrackSize& t) {
    bool max_ok = false, min_ok = false;
    CSSPixels max = definite_breadth(t.max, basis, max_ok);
    CSSPixels min = definite_breadth(t.min, basis, min_ok);
    if (max_ok) return min_ok ? std::max(min, max) : max;
    return min_ok ? min : CSSPixels{0};
  };
  CSSPixels fixed = 0;
  std::size_t fixed_count = list.tracks.size();
  for (const auto& t : list.tracks) fixed += track_px(t);
  CSSPixels repeat = 0;
  for (const auto& t : list.repeat_tracks) repeat += track_px(t);
  CSSPixels g = gap_[axis];
  CSSPixels per_repeat = repeat + g * static_cast<int>(list.repeat_tracks.size());
  // n repetitions use fixed + n * per_repeat + gaps between every track: count them as one gap per track
  // less one.
  CSSPixels base = fixed + g * static_cast<int>(fixed_count) - g;
  if (per_repeat <= 0) return 1;
  CSSPixels room = *size - base;
  // Whole repetitions, counted exactly on the unit's raw values.
  const int64_t have = std::max<CSSPixels>(0, room).raw(), each = per_repeat.raw();
  int64_t whole = use_min ? (have + each - 1) / each : have / each;
  int count = static_cast<int>(std::min<int64_t>(whole, kMaxGridTracks));
  // The repetitions are capped so the list stays within the track limit; one always stays.
  int cap =
      std::max(1, kMaxGridTracks / static_cast<int>(std::max<std::size_t>(1, list.repeat_tracks.size())));
  return std::clamp(count, 1, cap);
}

// 7.1 The Explicit Grid.
void GridFormattingContext::resolve_explicit_grid(Axis axis) {
  const GridStyle& g = *root_.style().grid;
  const auto& list = axis == kColumns ? g.template_columns : g.template_rows;
  auto& tracks = explicit_tracks_[axis];
  auto& names = explicit_line_names_[axis];
  tracks.clear();
  names.clear();
  auto_repeat_first_[axis] = auto_repeat_end_[axis] = 0;
  names.push_back(list.line_names.empty() ? GridLineNames{} : list.line_names[0]);
  auto add_names = [&](const GridLineNames& more) {
    names.back().insert(names.back().end(), more.begin(), more.end());
  };
  for (std::size_t i = 0; i <= list.tracks.size(); ++i) {
    if (list.auto_repeat != GridTrackList::AutoRepeat::None && i == list.auto_repeat_at) {
      int count = compute_auto_repeat_count(axis);
      auto_repeat_first_[axis] = static_cast<int>(tracks.size());
      for (int k = 0; k < count; ++k) {
        add_names(list.repeat_line_names[0]);
        for (std::size_t r = 0; r < list.repeat_tracks.size(); ++r) {
          tracks.push_back(list.repeat_tracks[r]);
          names.push_back(list.repeat_line_names[r + 1]);
        }
      }
      auto_repeat_end_[axis] = static_cast<int>(tracks.size());
    }
    if (i == list.tracks.size()) break;
    tracks.push_back(list.tracks[i]);
    names.push_back(i + 1 < list.line_names.size() ? list.line_names[i + 1] : GridLineNames{});
  }
  // "grid-template-areas ... the explicit grid has as many rows/columns as the areas"; the areas' edges
  // name the lines <area>-start and <area>-end.
  const auto& areas = g.template_areas;
  std::size_t area_tracks = axis == kColumns ? areas.columns : areas.rows;
  while (tracks.size() < area_tracks) {
    tracks.push_back(GridTrackSize{});
    names.emplace_back();
  }
  for (const auto& area : areas.areas()) {
    std::size_t first = axis == kColumns ? area.column_start : area.row_start;
    std::size_t last = axis == kColumns ? area.column_end : area.row_end;
    names[first].push_back(area.name + "-start");
    names[last].push_back(area.name + "-end");
  }
}

// 7.5 The Implicit Grid: "grid-auto-rows and grid-auto-columns ... size implicitly-created tracks".
void GridFormattingContext::build_tracks(Axis axis) {
  const GridStyle& g = *root_.style().grid;
  const auto& autos = axis == kColumns ? g.auto_columns : g.auto_rows;
  int explicit_count = static_cast<int>(explicit_tracks_[axis].size());
  int count = implicit_before_[axis] + explicit_count;
  for (const auto& item : items_) count = std::max(count, item.end[axis]);
  auto& tracks = tracks_[axis];
  tracks.assign(static_cast<std::size_t>(count), Track{});
  int n = static_cast<int>(autos.size());
  for (int i = 0; i < count; ++i) {
    int e = i - implicit_before_[axis];
    GridTrackSize size;
    if (e >= 0 && e < explicit_count) {
      size = explicit_tracks_[axis][static_cast<std::size_t>(e)];
      tracks[static_cast<std::size_t>(i)].from_auto_fit =
          e >= auto_repeat_first_[axis] && e < auto_repeat_end_[axis] &&
          (axis == kColumns ? g.template_columns : g.template_rows).auto_repeat ==
              GridTrackList::AutoRepeat::Fit;
    } else if (n > 0 && e >= explicit_count) {
      size = autos[static_cast<std::size_t>((e - explicit_count) % n)];
    } else if (n > 0) {
      // "the last implicit track before the explicit grid receives the last specified size, and so on
      // backwards"
      int k = -e;
      size = autos[static_cast<std::size_t>(((n - k % n) % n))];
    }
    auto& t = tracks[static_cast<std::size_t>(i)];
    t.min = size.min;
    t.max = size.max;
    if (size.fit_content_limit) {
      bool ok = false;
      CSSPixels limit = definite_breadth(*size.fit_content_limit, percent_basis_[axis], ok);
      if (ok)
        t.fit_content_limit = limit;
      else
        t.max = GridBreadth::keyword(GridBreadth::Kind::MaxContent);
    }
    // "If the size of the grid container depends on the size of its tracks, a <percentage> ... must be
    // treated as auto" for intrinsic sizing.
    for (GridBreadth* b : {&t.min, &t.max}) {
      if (!b->has_percent()) continue;
      bool ok = false;
      CSSPixels px = definite_breadth(*b, percent_basis_[axis], ok);
      *b = ok ? GridBreadth::fixed(px.to_double()) : GridBreadth::keyword(GridBreadth::Kind::Auto);
    }
  }
}

void GridFormattingContext::collapse_empty_auto_fit_tracks(Axis axis) {
  auto& tracks = tracks_[axis];
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (!tracks[i].from_auto_fit) continue;
    int index = static_cast<int>(i);
    bool used = std::any_of(items_.begin(), items_.end(), [&](const GridItem& item) {
      return item.start[axis] <= index && index < item.end[axis];
    });
    tracks[i].collapsed = !used;
  }
}

// 10.5 Aligning the Grid: "the justify-content property aligns the grid along the inline axis, and the
// align-content property aligns it along the block axis", with the gutters between tracks.
void GridFormattingContext::align_tracks(Axis axis, CSSPixels container_size) {
  auto& tracks = tracks_[axis];
  const auto& s = root_.style();
  CSSPixels free = container_size - total_size(axis);
  std::size_t count = 0;
  for (const auto& t : tracks) count += !t.collapsed;
  CSSPixels leading = 0;
  CSSPixels between = 0;
  bool safe = axis == kColumns ? s.justify_content_safe : s.align_content_safe;
  JustifyContent mode = s.justify_content;
  if (axis == kRows) {
    switch (s.align_content) {
      case AlignContent::FlexStart:
        mode = JustifyContent::FlexStart;
        break;
      case AlignContent::FlexEnd:
        mode = JustifyContent::FlexEnd;
        break;
      case AlignContent::Start:
        mode = JustifyContent::Start;
        break;
      case AlignContent::End:
        mode = JustifyContent::End;
        break;
      case AlignContent::Center:
        mode = JustifyContent::Center;
        break;
      case AlignContent::SpaceBetween:
        mode = JustifyContent::SpaceBetween;
        break;
      case AlignContent::SpaceAround:
        mode = JustifyContent::SpaceAround;
        break;
      case AlignContent::SpaceEvenly:
        mode = JustifyContent::SpaceEvenly;
        break;
      default:
        mode = JustifyContent::Normal;
        break;
    }
  }
  if (!(safe && free < 0)) {
    switch (mode) {
      case JustifyContent::End:
      case JustifyContent::FlexEnd:
        leading = free;
        break;
      case JustifyContent::Center:
        leading = free / 2;
        break;
      // The distributed values fall back to start (space-between) and safe center (the others) when
      // there is no room.
      case JustifyContent::SpaceBetween:
        if (free > 0 && count > 1) between = free / static_cast<int>(count - 1);
        break;
      case JustifyContent::SpaceAround:
        if (free > 0 && count > 0) {
          between = free / static_cast<int>(count);
          leading = between / 2;
        }
        break;
      case JustifyContent::SpaceEvenly:
        if (free > 0 && count > 0) {
          between = free / static_cast<int>(count + 1);
          leading = between;
        }
        break;
      default:
        break;
    }
  }
  CSSPixels position = leading;
  bool first = true;
  for (auto& t : tracks) {
    if (t.collapsed) {
      t.position = position;
      continue;
    }
    if (!first) position += gap_[axis] + between;
    first = false;
    t.position = position;
    position += t.base_size;
  }
}

CSSPixels GridFormattingContext::area_size(const GridItem& item, Axis axis) const {
  const auto& tracks = tracks_[axis];
  const Track& first = tracks[static_cast<std::size_t>(item.start[axis])];
  const Track& last = tracks[static_cast<std::size_t>(item.end[axis] - 1)];
  return std::max<CSSPixels>(0, last.position + last.base_size - first.position);
}

AlignItems GridFormattingContext::used_self_alignment(const GridItem& item, Axis axis) const {
  const auto& s = item.box->style();
  AlignSelf self = axis == kColumns ? s.justify_self : s.align_self;
  if (self == AlignSelf::Auto)
    return axis == kColumns ? root_.style().justify_items : root_.style().align_items;
  return align_items_of(self);
}

CSSPixels GridFormattingContext::alignment_shift(const GridItem& item, Axis axis, CSSPixels free) const {
  if (free < 0 && self_alignment_is_safe(item, axis)) return 0;
  AlignItems a = used_self_alignment(item, axis);
  // self-start and self-end follow the item's own direction.
  if (axis == kColumns && item.box->style().direction != root_.style().direction) {
    if (a == AlignItems::SelfStart) a = AlignItems::End;
    if (a == AlignItems::SelfEnd) a = AlignItems::Start;
  }
  switch (a) {
    case AlignItems::End:
    case AlignItems::FlexEnd:
    case AlignItems::SelfEnd:
      return free;
    case AlignItems::Center:
      return free / 2;
    default:
      return 0;
  }
}

bool GridFormattingContext::self_alignment_is_safe(const GridItem& item, Axis axis) const {
  const auto& s = item.box->style();
  if (axis == kColumns)
    return s.justify_self == AlignSelf::Auto ? root_.style().justify_items_safe : s.justify_self_safe;
  return s.align_self == AlignSelf::Auto ? root_.style().align_items_safe : s.align_self_safe;
}

// "normal ... behaves as stretch" for boxes without a preferred aspect ratio; auto margins and a size of
// their own keep an item from stretching.
bool GridFormattingContext::stretches(const GridItem& item, Axis axis) const {
  const auto& s = item.box->style();
  const Length& size = axis == kColumns ? s.width : s.height;
  if ((!size.is_auto() && size.kind != Length::Kind::Stretch) || item.margin_start_auto[axis] ||
      item.margin_end_auto[axis])
    return false;
  AlignItems a = used_self_alignment(item, axis);
  if (a == AlignItems::Stretch) return true;
  // A box with a ratio and no size of its own still fills its area's width; its height follows the ratio.
  return a == AlignItems::Normal &&
         (!s.aspect_ratio || (axis == kColumns && s.height.is_auto() && !item.box->is_replaced()));
}

CSSPixels GridFormattingContext::item_width_in_area(const GridItem& item, CSSPixels area_width) {
  const Box& box = *item.box;
  CSSPixels room = std::max<CSSPixels>(0, area_width - item.margins(kColumns) - item.box_extra[kColumns]);
  std::optional<CSSPixels> width = specified_content_width(box, area_width);
  if (!width && box.style().aspect_ratio) {
    if (auto h = box.style().height.resolve(std::nullopt)) width = width_from_height(box, *h);
  }
  if (!width) {
    switch (box.style().width.kind) {
      case Length::Kind::MinContent:
        width = item_content_width(item, true);
        break;
      case Length::Kind::MaxContent:
        width = item_content_width(item, false);
        break;
      default:
        if (stretches(item, kColumns))
          width = room;
        else if (item.known_height)
          width = std::max(item_content_width(item, true), std::min(room, item_content_width(item, false)));
        else
          width = calculate_fit_content_width(box, AvailableSize::definite(room));
        break;
    }
  }
  return clamp_content_width(box, *width, area_width);
}

// 10.3 Row-axis Alignment (justify-self), 10.4 Column-axis Alignment (align-self), each item laid out at its
// used size in its grid area.
void GridFormattingContext::layout_grid_items() {
  const auto& root_used = state_.get(root_);
  std::optional<CSSPixels> first_baseline;
  int first_row = -1;
  int first_rank = 0;
  for (auto& item : items_) {
    const Box& box = *item.box;
    CSSPixels area_w = area_size(item, kColumns);
    CSSPixels area_h = area_size(item, kRows);
    CSSPixels width = item.used_width;
    if (stretches(item, kRows) && !item.baseline) {
      shrink_scrollbars_to(box, std::nullopt, area_h - item.margins(kRows));
      item.box_extra[kRows] = vertical_box_extra(box);
    }
    CSSPixels content_height = item_height_in_area(item, area_h);

    auto& used = state_.get_mutable(box);
    used.content_width = width;
    used.content_height = content_height;
    used.has_definite_width = true;
    used.has_definite_height = true;
    used.first_baseline.reset();
    used.last_baseline.reset();
    auto fc = layout_inside(box, {AvailableSize::definite(width), AvailableSize::definite(content_height)});
    fc->layout_absolutely_positioned_children();
    auto& after = state_.get_mutable(box);

    std::array<CSSPixels, 2> outer{after.border_box_width(), after.border_box_height()};
    std::array<CSSPixels, 2> offset{0, 0};
    // Columns run from the inline start: the right edge in a right-to-left container, where the inline
    // start margin is the right one.
    bool rtl = root_.style().direction == Direction::Rtl;
    for (Axis axis : {kColumns, kRows}) {
      CSSPixels area = axis == kColumns ? area_w : area_h;
      bool flip = axis == kColumns && rtl;
      CSSPixels m_start = flip ? item.margin_end[axis] : item.margin_start[axis];
      bool start_auto = flip ? item.margin_end_auto[axis] : item.margin_start_auto[axis];
      bool end_auto = flip ? item.margin_start_auto[axis] : item.margin_end_auto[axis];
      CSSPixels free = area - outer[axis] - item.margins(axis);
      CSSPixels margin_start = m_start;
      if (start_auto || end_auto) {
        // 10.2 Aligning with auto margins: they take the free space (none when it is negative).
        CSSPixels room = std::max<CSSPixels>(0, free);
        if (start_auto && end_auto) {
          margin_start = room / 2;
        } else if (start_auto) {
          margin_start = room;
        }
        offset[axis] = margin_start;
      } else {
        CSSPixels shift = 0;
        if (axis == kRows && item.baseline) {
          shift = item.baseline_shim;
        } else {
          shift = alignment_shift(item, axis, free);
        }
        offset[axis] = margin_start + shift;
      }
      if (axis == kRows) {
        after.margin.top = margin_start;
      } else if (flip) {
        after.margin.right = margin_start;
      } else {
        after.margin.left = margin_start;
      }
    }
    const Track& column = tracks_[kColumns][static_cast<std::size_t>(item.start[kColumns])];
    const Track& row = tracks_[kRows][static_cast<std::size_t>(item.start[kRows])];
    CSSPixels x = column.position + offset[kColumns];
    if (rtl) x = root_used.content_width - x - outer[kColumns];
    after.offset = {root_used.content_offset_x() + x,
                    root_used.content_offset_y() + row.position + offset[kRows]};
    apply_relative_offset(box, after, area_w, area_h);
    // 10.7 Grid Container Baselines: from the first row, a baseline-aligned item if there is one, else the
    // first item in that row.
    int rank_row = item.start[kRows];
    int rank = item.baseline ? -1 : item.start[kColumns];
    if (first_row < 0 || rank_row < first_row || (rank_row == first_row && rank < first_rank)) {
      first_row = rank_row;
      first_rank = rank;
      first_baseline = after.offset.y + after.first_baseline.value_or(after.border_box_height());
    }
  }
  if (first_baseline) state_.get_mutable(root_).first_baseline = first_baseline;
}

Rect GridFormattingContext::absolute_containing_block(const Box& child, const Rect&) {
  return grid_area_of(child);
}

Rect GridFormattingContext::grid_area_of(const Box& child) {
  const auto& used = state_.get(root_);
  const GridStyle& g = *child.style().grid;
  // Edges from the content box's start, in each axis's own direction.
  std::array<CSSPixels, 2> first{-used.padding.left, -used.padding.top};
  std::array<CSSPixels, 2> last{used.content_width + used.padding.right - used.vertical_scrollbar,
                                used.content_height + used.padding.bottom - used.horizontal_scrollbar};
  bool rtl = root_.style().direction == Direction::Rtl;
  if (rtl) {
    // The inline start is on the right, where the scrollbar sits.
    first[kColumns] = -used.padding.right + used.vertical_scrollbar;
    last[kColumns] = used.content_width + used.padding.left;
  }
  std::array<CSSPixels, 2> start = first, end = last;
  for (Axis axis : {kColumns, kRows}) {
    const auto& tracks = tracks_[axis];
    int n = static_cast<int>(tracks.size());
    if (n == 0) continue;
    const GridLine& s = axis == kColumns ? g.column_start : g.row_start;
    const GridLine& e = axis == kColumns ? g.column_end : g.row_end;
    // Plain flags rather than std::optional<int>: GCC 12 at -O1 reports the optionals as maybe unset.
    bool has_s = s.kind == GridLine::Kind::Line, has_e = e.kind == GridLine::Kind::Line;
    int s_line = has_s ? resolve_line(axis, s, true) + implicit_before_[axis] : 0;
    int e_line = has_e ? resolve_line(axis, e, false) + implicit_before_[axis] : 0;
    if (has_s && !has_e && e.is_span()) e_line = s_line + std::max(1, e.integer), has_e = true;
    if (has_e && !has_s && s.is_span()) s_line = e_line - std::max(1, s.integer), has_s = true;
    if (has_s && has_e && e_line < s_line) std::swap(s_line, e_line);
    // "If a grid-placement property refers to a non-existent line ... it is instead treated as specifying
    // auto"
    if (has_s && (s_line < 0 || s_line > n)) has_s = false;
    if (has_e && (e_line < 0 || e_line > n)) has_e = false;
    if (has_s) {
      start[axis] = s_line < n ? tracks[static_cast<std::size_t>(s_line)].position
                               : tracks.back().position + tracks.back().base_size;
    }
    if (has_e) {
      end[axis] = e_line > 0 ? tracks[static_cast<std::size_t>(e_line - 1)].position +
                                   tracks[static_cast<std::size_t>(e_line - 1)].base_size
                             : tracks.front().position;
    }
  }
  CSSPixels x = used.content_offset_x() + start[kColumns];
  CSSPixels width = std::max<CSSPixels>(0, end[kColumns] - start[kColumns]);
  if (rtl) x = used.content_offset_x() + used.content_width - end[kColumns];
  return {x, used.content_offset_y() + start[kRows], width,
          std::max<CSSPixels>(0, end[kRows] - start[kRows])};
}

StaticPosition GridFormattingContext::static_position_of(const Box& child) {
  Rect cb = grid_area_of(child);
  GridItem probe;
  probe.box = &child;
  // The alignment as a fraction of the free room: what a shift of one unit of room comes to.
  double x = alignment_shift(probe, kColumns, 1).to_double();
  double y = alignment_shift(probe, kRows, 1).to_double();
  if (root_.style().direction == Direction::Rtl) x = 1 - x;
  return {&root_, {cb.x, cb.y}, {cb.width, cb.height}, {x, y}};
}

CSSPixels GridFormattingContext::item_height_in_area(const GridItem& item,
                                                     std::optional<CSSPixels> area_height) {
  const Box& box = *item.box;
  const auto& s = box.style();
  CSSPixels width = item.used_width;
  std::optional<CSSPixels> height = specified_content_height(box, area_height);
  bool stretch = area_height && stretches(item, kRows) && !item.baseline;
  if (!height && s.aspect_ratio && !stretch) {
    height = s.box_sizing == BoxSizing::BorderBox
                 ? to_content_height(box, (width + item.box_extra[kColumns]) / *s.aspect_ratio)
                 : width / *s.aspect_ratio;
  }
  if (!height && stretch)
    height = std::max<CSSPixels>(0, *area_height - item.margins(kRows) - item.box_extra[kRows]);
  if (!height) height = calculate_content_height(box, width);
  return clamp_content_height(box, *height, area_height);
}

void GridFormattingContext::shim_baseline_aligned_items() {
  std::map<int, CSSPixels> row_baseline;
  for (auto& item : items_) {
    item.baseline.reset();
    item.baseline_shim = 0;
    if (item.margin_start_auto[kRows] || item.margin_end_auto[kRows]) continue;
    if (used_self_alignment(item, kRows) != AlignItems::Baseline) continue;
    // The item laid out at its own height, to find where its first baseline is.
    item.baseline =
        item.margin_start[kRows] +
        calculate_first_baseline(*item.box, item.used_width, item_height_in_area(item, std::nullopt));
    auto& best = row_baseline[item.start[kRows]];
    best = std::max(best, *item.baseline);
  }
  for (auto& item : items_) {
    if (item.baseline) item.baseline_shim = row_baseline[item.start[kRows]] - *item.baseline;
  }
}

}  // namespace htmldraw::layout
