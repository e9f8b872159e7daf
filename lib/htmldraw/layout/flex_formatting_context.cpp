// The flex layout algorithm (CSS Flexible Box Layout Level 1 §9), one private method per step.
#include "htmldraw/layout/flex_formatting_context.h"

#include <algorithm>
#include <cmath>

#include "htmldraw/layout/block_formatting_context.h"

namespace htmldraw::layout {

namespace {

const Length& main_size_property(const BoxStyle& s, bool row) { return row ? s.width : s.height; }
const Length& cross_size_property(const BoxStyle& s, bool row) { return row ? s.height : s.width; }
const Length& min_main_property(const BoxStyle& s, bool row) { return row ? s.min_width : s.min_height; }
const Length& max_main_property(const BoxStyle& s, bool row) { return row ? s.max_width : s.max_height; }

CSSPixels clamp_between(CSSPixels value, CSSPixels min, CSSPixels max) {
  return std::max(min, std::min(max, value));
}

// Leading space and extra space between items for distributing `free` over `count` items.
struct Distribution {
  CSSPixels leading = 0;
  CSSPixels between = 0;
};

Distribution distribute(JustifyContent mode, CSSPixels free, std::size_t count, bool reversed, bool safe) {
  Distribution d;
  if (safe && free < 0) {
    // Overflowing content stays at the start edge; with Start that edge is the physical one.
    if (reversed) d.leading = free;
    return d;
  }
  auto center = [&] { d.leading = free / 2; };
  switch (mode) {
    case JustifyContent::FlexEnd:
      d.leading = free;
      break;
    case JustifyContent::Start:
      d.leading = reversed ? free : 0;
      break;
    case JustifyContent::End:
      d.leading = reversed ? 0 : free;
      break;
    case JustifyContent::Center:
      center();
      break;
    case JustifyContent::SpaceBetween:
      if (free > 0 && count > 1) d.between = free / static_cast<int>(count - 1);
      break;
    case JustifyContent::SpaceAround:
      // Without room these fall back to start, as the browser does.
      if (free > 0 && count > 0) {
        d.between = free / static_cast<int>(count);
        d.leading = d.between / 2;
      }
      break;
    case JustifyContent::SpaceEvenly:
      if (free > 0) {
        d.between = free / static_cast<int>(count + 1);
        d.leading = d.between;
      }
      break;
    default:
      break;
  }
  return d;
}

JustifyContent as_justify(AlignContent a) {
  switch (a) {
    case AlignContent::FlexEnd:
      return JustifyContent::FlexEnd;
    case AlignContent::Start:
      return JustifyContent::Start;
    case AlignContent::End:
      return JustifyContent::End;
    case AlignContent::Center:
      return JustifyContent::Center;
    case AlignContent::SpaceBetween:
      return JustifyContent::SpaceBetween;
    case AlignContent::SpaceAround:
      return JustifyContent::SpaceAround;
    case AlignContent::SpaceEvenly:
      return JustifyContent::SpaceEvenly;
    default:
      return JustifyContent::FlexStart;
  }
}

}  // namespace

bool FlexFormattingContext::is_row() const {
  auto d = root_.style().flex_direction;
  return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}

bool FlexFormattingContext::is_main_reversed() const {
  auto d = root_.style().flex_direction;
  return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}

// Where main-start and cross-start physically are: right-to-left puts the inline axis's start on the right.
bool FlexFormattingContext::is_physical_main_reversed() const {
  return is_main_reversed() != (is_row() && root_.style().direction == Direction::Rtl);
}

bool FlexFormattingContext::is_physical_cross_reversed() const {
  return is_wrap_reversed() != (!is_row() && root_.style().direction == Direction::Rtl);
}

// self-start/self-end follow the item's own direction, which matters when the cross axis is the inline axis.
AlignItems FlexFormattingContext::resolve_self_alignment(AlignItems align, const Box& item) const {
  if (is_row() || item.style().direction == root_.style().direction) return align;
  if (align == AlignItems::SelfStart) return AlignItems::End;
  if (align == AlignItems::SelfEnd) return AlignItems::Start;
  return align;
}

bool FlexFormattingContext::is_wrap_reversed() const {
  return root_.style().flex_wrap == FlexWrap::WrapReverse;
}
bool FlexFormattingContext::is_single_line() const { return root_.style().flex_wrap == FlexWrap::NoWrap; }

CSSPixels FlexFormattingContext::main_gap() const {
  const auto& s = root_.style();
  return is_row() ? s.column_gap.resolve_or_zero(available_main_)
                  : s.row_gap.resolve_or_zero(available_main_);
}

CSSPixels FlexFormattingContext::cross_gap() const {
  const auto& s = root_.style();
  return is_row() ? s.row_gap.resolve_or_zero(available_cross_)
                  : s.column_gap.resolve_or_zero(available_cross_);
}

AlignItems FlexFormattingContext::used_align_self(const FlexItem& item) const {
  switch (item.box->style().align_self) {
    case AlignSelf::Auto:
      return root_.style().align_items;
    case AlignSelf::Normal:
      return AlignItems::Normal;
    case AlignSelf::Stretch:
      return AlignItems::Stretch;
    case AlignSelf::FlexStart:
      return AlignItems::FlexStart;
    case AlignSelf::FlexEnd:
      return AlignItems::FlexEnd;
    case AlignSelf::Start:
      return AlignItems::Start;
    case AlignSelf::End:
      return AlignItems::End;
    case AlignSelf::SelfStart:
      return AlignItems::SelfStart;
    case AlignSelf::SelfEnd:
      return AlignItems::SelfEnd;
    case AlignSelf::Center:
      return AlignItems::Center;
    case AlignSelf::Baseline:
      return AlignItems::Baseline;
  }
  return AlignItems::Normal;
}

void FlexFormattingContext::run(const AvailableSpace& available_space) {
  if (available_space.width.is_intrinsic_sizing_constraint()) {
    automatic_width_ = calculate_intrinsic_width(available_space.width.is_min_content());
    return;
  }
  determine_available_space(available_space);
  generate_anonymous_flex_items();
  for (auto& item : items_) determine_flex_base_size_and_hypothetical_main_size(item);
  collect_flex_items_into_flex_lines();
  determine_main_size_of_flex_container();
  for (auto& line : lines_) resolve_flexible_lengths(line);
  for (auto& item : items_) determine_hypothetical_cross_size(item);
  calculate_cross_size_of_each_flex_line();
  handle_align_content_stretch();
  for (auto& line : lines_) {
    for (auto* item : line.items) determine_used_cross_size(*item, line);
  }
  for (auto& line : lines_) distribute_remaining_free_space(line);
  determine_flex_container_used_cross_size();
  for (auto& line : lines_) align_items_along_cross_axis(line);
  align_all_flex_lines();
  layout_items_and_set_offsets();
  // The parent applies the root's min/max sizes; a measurement must see the content's own size.
  if (is_row()) {
    automatic_width_ = unclamped_main_size_;
    automatic_height_ = unclamped_cross_size_;
  } else {
    automatic_width_ = unclamped_cross_size_;
    automatic_height_ = unclamped_main_size_;
  }
}

void FlexFormattingContext::generate_anonymous_flex_items() {
  items_.clear();
  for (const auto& child : root_.children()) {
    if (child->is_out_of_flow()) continue;
    FlexItem item;
    item.box = child.get();
    items_.push_back(item);
  }
  std::stable_sort(items_.begin(), items_.end(), [](const FlexItem& a, const FlexItem& b) {
    return a.box->style().order < b.box->style().order;
  });
  bool row = is_row();
  for (auto& item : items_) {
    const Box& box = *item.box;
    resolve_box_model(box, containing_width_);
    const auto& used = state_.get(box);
    const auto& m = box.style().margin;
    item.main_box_extra = row ? horizontal_box_extra(box) : vertical_box_extra(box);
    item.cross_box_extra = row ? vertical_box_extra(box) : horizontal_box_extra(box);
    item.margin_main_start = row ? used.margin.left : used.margin.top;
    item.margin_main_end = row ? used.margin.right : used.margin.bottom;
    item.margin_cross_start = row ? used.margin.top : used.margin.left;
    item.margin_cross_end = row ? used.margin.bottom : used.margin.right;
    item.margin_main_start_auto = row ? m.left.is_auto() : m.top.is_auto();
    item.margin_main_end_auto = row ? m.right.is_auto() : m.bottom.is_auto();
    item.margin_cross_start_auto = row ? m.top.is_auto() : m.left.is_auto();
    item.margin_cross_end_auto = row ? m.bottom.is_auto() : m.right.is_auto();
  }
}

void FlexFormattingContext::determine_available_space(const AvailableSpace& available_space) {
  const auto& root_used = state_.get(root_);
  containing_width_ = root_used.has_definite_width ? root_used.content_width : available_space.width.to_px();
  containing_height_ =
      root_used.has_definite_height ? std::optional<CSSPixels>(root_used.content_height) : std::nullopt;
  // A flexed item is laid out at its used size even where percentages inside it can't resolve against it.
  std::optional<CSSPixels> height =
      containing_height_ ? containing_height_ : available_space.height.definite_value();
  if (is_row()) {
    available_main_ = containing_width_;
    available_cross_ = height;
  } else {
    available_main_ = height;
    available_cross_ = containing_width_;
  }
}

// 9.8 Definite and Indefinite Sizes, 1: a cross size property that resolves, or stretching in a single-line
// container whose cross size is definite, gives the item a definite cross size.
std::optional<CSSPixels> FlexFormattingContext::definite_cross_size(const FlexItem& item) {
  const Box& box = *item.box;
  bool row = is_row();
  auto clamp = [&](CSSPixels size, bool through_ratio) {
    return row ? clamp_content_height(box, size, containing_height_, through_ratio)
               : clamp_content_width(box, size, containing_width_, through_ratio);
  };
  auto specified = row ? specified_content_height(box, containing_height_)
                       : specified_content_width(box, containing_width_);
  if (specified) return clamp(*specified, true);
  if (!is_single_line() || !available_cross_ || !is_stretched(item)) return std::nullopt;
  // A stretched size is the box's own, not an automatic one: the ratio carries no limits onto it.
  return clamp(*available_cross_ - item.margin_cross_start - item.margin_cross_end - item.cross_box_extra,
               false);
}

bool FlexFormattingContext::is_stretched(const FlexItem& item) const {
  auto align = used_align_self(item);
  return (align == AlignItems::Stretch || align == AlignItems::Normal) &&
         cross_size_property(item.box->style(), is_row()).is_auto() && !item.margin_cross_start_auto &&
         !item.margin_cross_end_auto;
}

CSSPixels FlexFormattingContext::item_cross_width_for_column(const FlexItem& item) {
  const Box& box = *item.box;
  if (auto w = definite_cross_size(item)) return *w;
  CSSPixels room =
      containing_width_.value_or(0) - item.margin_cross_start - item.margin_cross_end - item.cross_box_extra;
  bool stretched = is_stretched(item) && !box.style().aspect_ratio;
  CSSPixels width = stretched ? room : calculate_fit_content_width(box, AvailableSize::definite(room));
  return clamp_content_width(box, width, containing_width_);
}

// The content-box main size an item's content asks for along the main axis, for a flex basis of
// `content` or a sizing keyword.
CSSPixels FlexFormattingContext::content_main_size(const FlexItem& item, Length::Kind keyword) {
  const Box& box = *item.box;
  if (!is_row()) {
    CSSPixels width = item_cross_width_for_column(item);
    // An automatic height follows the width through the ratio rather than the content.
    if (box.style().aspect_ratio) return content_height_from_width(box, width);
    return calculate_content_height(box, width);
  }
  switch (keyword) {
    case Length::Kind::MinContent:
      return calculate_min_content_width(box);
    case Length::Kind::FitContent:
      if (available_main_) {
        CSSPixels room =
            *available_main_ - item.margin_main_start - item.margin_main_end - item.main_box_extra;
        return calculate_fit_content_width(box, AvailableSize::definite(room));
      }
      return calculate_max_content_width(box);
    default:
      return calculate_max_content_width(box);
  }
}

CSSPixels FlexFormattingContext::automatic_minimum_size(const FlexItem& item) {
  const Box& box = *item.box;
  if (box.style().is_scroll_container()) return 0;
  bool row = is_row();
  CSSPixels content_suggestion;
  const auto& s = box.style();
  auto cross_definite = definite_cross_size(item);
  if (s.aspect_ratio && cross_definite) {
    content_suggestion = row ? content_width_from_height(box, *cross_definite)
                             : content_height_from_width(box, *cross_definite);
  } else if (row) {
    content_suggestion = calculate_min_content_width(box);
  } else {
    content_suggestion = calculate_content_height(box, item_cross_width_for_column(item));
  }
  // With a ratio, the other axis's min and max sizes bound the content suggestion too.
  SizeLimits carried = row ? transferred_width_limits(box) : transferred_height_limits(box);
  content_suggestion = std::max(std::min(content_suggestion, carried.max), carried.min);
  content_suggestion = std::min(content_suggestion, item.max_main);
  auto specified = row ? specified_content_width(box, containing_width_)
                       : specified_content_height(box, containing_height_);
  if (specified) return std::min(*specified, content_suggestion);
  return content_suggestion;
}

// 9.2.3 Determine the flex base size and hypothetical main size of each item.
void FlexFormattingContext::determine_flex_base_size_and_hypothetical_main_size(FlexItem& item) {
  const Box& box = *item.box;
  const auto& s = box.style();
  bool row = is_row();
  auto to_main = [&](CSSPixels v) { return row ? to_content_width(box, v) : to_content_height(box, v); };
  // Percentages of the main size resolve only against a definite one (7.2.3: else the basis is content).
  std::optional<CSSPixels> main_basis = row ? containing_width_ : containing_height_;
  auto specified_main = [&] {
    return row ? specified_content_width(box, main_basis) : specified_content_height(box, main_basis);
  };

  std::optional<CSSPixels> base;
  item.definite_flex_basis = true;
  const Length& basis = s.flex_basis;
  if (basis.is_fixed()) {
    if (auto v = basis.resolve(main_basis)) base = to_main(*v);
  } else if (basis.kind == Length::Kind::Stretch && available_main_) {
    base = std::max<CSSPixels>(
        0, *available_main_ - item.margin_main_start - item.margin_main_end - item.main_box_extra);
  } else if (basis.is_intrinsic_keyword()) {
    base = content_main_size(item, basis.kind);
    item.definite_flex_basis = false;
  }
  // A flex basis of auto (or a percentage of an indefinite size) uses the main size property.
  if (!base && (basis.is_auto() || basis.is_fixed())) {
    const Length& main_prop = main_size_property(s, row);
    if (main_prop.is_intrinsic_keyword()) {
      base = content_main_size(item, main_prop.kind);
      item.definite_flex_basis = false;
    } else {
      base = specified_main();
    }
  }
  // B. An item with an aspect ratio and a definite cross size: the base size comes from the cross size.
  if (!base && s.aspect_ratio) {
    if (auto cross = definite_cross_size(item))
      base = row ? content_width_from_height(box, *cross) : content_height_from_width(box, *cross);
  }
  // E. Otherwise size the item into the available space using its used flex basis in place of its main size.
  if (!base) {
    base = content_main_size(item, Length::Kind::MaxContent);
    item.definite_flex_basis = false;
  }
  item.flex_base_size = std::max<CSSPixels>(0, *base);

  SizeLimits carried = row ? transferred_width_limits(box) : transferred_height_limits(box);
  item.max_main = carried.max;
  if (auto v = max_main_property(s, row).resolve(main_basis)) item.max_main = to_main(*v);
  const auto& min_prop = min_main_property(s, row);
  if (min_prop.is_auto()) {
    item.min_main = automatic_minimum_size(item);
  } else {
    item.min_main = to_main(min_prop.resolve_or_zero(main_basis));
    if (min_prop.has_percent() && !main_basis) item.min_main = 0;
  }
  item.hypothetical_main_size = clamp_between(item.flex_base_size, item.min_main, item.max_main);
}

// 9.2.4 Determine the main size of the flex container.
void FlexFormattingContext::determine_main_size_of_flex_container() {
  if (available_main_) {
    container_main_size_ = unclamped_main_size_ = *available_main_;
    return;
  }
  // Indefinite (a column with auto height): its max-content size, the longest line of hypothetical sizes.
  CSSPixels longest = 0;
  for (const auto& line : lines_) {
    CSSPixels sum = 0;
    for (auto* item : line.items) sum += item->outer_hypothetical_main_size();
    if (!line.items.empty()) sum += main_gap() * static_cast<int>(line.items.size() - 1);
    longest = std::max(longest, sum);
  }
  unclamped_main_size_ = longest;
  container_main_size_ = is_row() ? clamp_content_width(root_, longest, std::nullopt)
                                  : clamp_content_height(root_, longest, std::nullopt);
}

// 9.3.5 Collect flex items into flex lines.
void FlexFormattingContext::collect_flex_items_into_flex_lines() {
  lines_.clear();
  if (items_.empty()) return;
  CSSPixels limit = kInfinity;
  if (available_main_) {
    limit = *available_main_;
  } else if (!is_row()) {
    if (auto max = root_.style().max_height.resolve(std::nullopt)) limit = to_content_height(root_, *max);
  }
  lines_.emplace_back();
  CSSPixels used = 0;
  CSSPixels gap = main_gap();
  for (auto& item : items_) {
    auto& line = lines_.back();
    CSSPixels outer = item.outer_hypothetical_main_size();
    if (!is_single_line() && !line.items.empty() && used + gap + outer > limit) {
      lines_.emplace_back();
      lines_.back().items.push_back(&item);
      used = outer;
      continue;
    }
    used += (line.items.empty() ? 0 : gap) + outer;
    line.items.push_back(&item);
  }
}

// 9.7 Resolving Flexible Lengths.
void FlexFormattingContext::resolve_flexible_lengths(FlexLine& line) {
  auto& items = line.items;
  if (items.empty()) return;
  CSSPixels available = container_main_size_ - main_gap() * static_cast<int>(items.size() - 1);

  // 1. Determine the used flex factor.
  CSSPixels sum_hypothetical = 0;
  for (auto* item : items) sum_hypothetical += item->outer_hypothetical_main_size();
  bool growing = sum_hypothetical < available;
  auto factor = [&](const FlexItem& item) {
    return growing ? item.box->style().flex_grow : item.box->style().flex_shrink;
  };

  // 2. Size inflexible items.
  for (auto* item : items) {
    item->target_main_size = item->hypothetical_main_size;
    item->frozen = factor(*item) == 0 || (growing && item->flex_base_size > item->hypothetical_main_size) ||
                   (!growing && item->flex_base_size < item->hypothetical_main_size);
  }
  // 3. Calculate initial free space.
  auto free_space = [&] {
    CSSPixels used = 0;
    for (auto* item : items)
      used += item->frozen ? item->outer_target_main_size() : item->outer_flex_base_size();
    return available - used;
  };
  CSSPixels initial_free_space = free_space();

  // 4. Loop.
  for (std::size_t round = 0; round <= items.size(); ++round) {
    if (std::all_of(items.begin(), items.end(), [](auto* i) { return i->frozen; })) break;
    CSSPixels remaining = free_space();
    double sum_factors = 0;
    for (auto* item : items) {
      if (!item->frozen) sum_factors += factor(*item);
    }
    if (sum_factors < 1) {
      CSSPixels scaled = initial_free_space * sum_factors;
      if (abs(scaled) < abs(remaining)) remaining = scaled;
    }
    // Each share is worked out in floating point and rounded to the unit, as the reference engine does.
    if (remaining != 0 && is_finite(remaining)) {
      if (growing) {
        for (auto* item : items) {
          if (!item->frozen)
            item->target_main_size =
                item->flex_base_size + LayoutUnit::from_float_round(static_cast<float>(
                                           remaining.to_double() * factor(*item) / sum_factors));
        }
      } else {
        double sum_scaled = 0;
        for (auto* item : items) {
          if (!item->frozen) sum_scaled += factor(*item) * item->flex_base_size.to_double();
        }
        for (auto* item : items) {
          if (item->frozen) continue;
          double scaled = factor(*item) * item->flex_base_size.to_double();
          item->target_main_size =
              sum_scaled > 0 ? item->flex_base_size - LayoutUnit::from_float_round(static_cast<float>(
                                                          abs(remaining).to_double() * scaled / sum_scaled))
                             : item->flex_base_size;
        }
      }
    } else {
      for (auto* item : items) {
        if (!item->frozen) item->target_main_size = item->flex_base_size;
      }
    }
    // Fix min/max violations.
    CSSPixels total_violation = 0;
    std::vector<CSSPixels> violation(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto* item = items[i];
      if (item->frozen) continue;
      CSSPixels clamped = clamp_between(item->target_main_size, item->min_main, item->max_main);
      clamped = std::max<CSSPixels>(0, clamped);
      violation[i] = clamped - item->target_main_size;
      total_violation += violation[i];
      item->target_main_size = clamped;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto* item = items[i];
      if (item->frozen) continue;
      if (total_violation == 0 || (total_violation > 0 && violation[i] > 0) ||
          (total_violation < 0 && violation[i] < 0)) {
        item->frozen = true;
      }
    }
  }
  // 5. Set each item's used main size to its target main size.
  for (auto* item : items) item->main_size = item->target_main_size;
}

// 9.4.7 Determine the hypothetical cross size of each item.
void FlexFormattingContext::determine_hypothetical_cross_size(FlexItem& item) {
  const Box& box = *item.box;
  const auto& s = box.style();
  bool row = is_row();
  std::optional<CSSPixels> cross = definite_cross_size(item);
  if (!cross && s.aspect_ratio) {
    cross =
        row ? content_height_from_width(box, item.main_size) : content_width_from_height(box, item.main_size);
  }
  if (!cross) {
    if (row) {
      cross = calculate_content_height(box, item.main_size);
    } else {
      CSSPixels room = containing_width_.value_or(0) - item.margin_cross_start - item.margin_cross_end -
                       item.cross_box_extra;
      cross = calculate_fit_content_width(box, AvailableSize::definite(room));
    }
  }
  item.hypothetical_cross_size = row ? clamp_content_height(box, *cross, containing_height_)
                                     : clamp_content_width(box, *cross, containing_width_);

  // 8.3 Baseline alignment: an item with an auto cross margin takes no part. Under wrap-reverse the
  // cross-start edge is the bottom one, and the shared baseline is measured from there.
  if (row && used_align_self(item) == AlignItems::Baseline && !item.margin_cross_start_auto &&
      !item.margin_cross_end_auto) {
    CSSPixels from_top = calculate_first_baseline(box, item.main_size, item.hypothetical_cross_size);
    item.baseline = is_wrap_reversed() ? item.margin_cross_end + item.hypothetical_cross_size +
                                             item.cross_box_extra - from_top
                                       : item.margin_cross_start + from_top;
  }
}

// 9.4.8 Calculate the cross size of each flex line.
void FlexFormattingContext::calculate_cross_size_of_each_flex_line() {
  if (is_single_line() && available_cross_ && !lines_.empty()) {
    lines_[0].cross_size = *available_cross_;
    return;
  }
  for (auto& line : lines_) {
    CSSPixels largest = 0;
    CSSPixels max_ascent = 0;
    CSSPixels max_descent = 0;
    for (auto* item : line.items) {
      if (item->baseline) {
        max_ascent = std::max(max_ascent, *item->baseline);
        max_descent = std::max(max_descent, item->outer_hypothetical_cross_size() - *item->baseline);
      } else {
        largest = std::max(largest, item->outer_hypothetical_cross_size());
      }
    }
    line.cross_size = std::max(largest, max_ascent + max_descent);
  }
  if (is_single_line() && !lines_.empty()) {
    single_line_content_cross_size_ = lines_[0].cross_size;
    lines_[0].cross_size = is_row() ? clamp_content_height(root_, lines_[0].cross_size, std::nullopt)
                                    : clamp_content_width(root_, lines_[0].cross_size, std::nullopt);
  }
}

// 9.4.9 Handle 'align-content: stretch'.
void FlexFormattingContext::handle_align_content_stretch() {
  auto mode = root_.style().align_content;
  if (is_single_line() || lines_.empty() || (mode != AlignContent::Stretch && mode != AlignContent::Normal))
    return;
  std::optional<CSSPixels> cross = available_cross_;
  if (!cross) return;
  CSSPixels used = cross_gap() * static_cast<int>(lines_.size() - 1);
  for (const auto& line : lines_) used += line.cross_size;
  CSSPixels free = *cross - used;
  if (free <= 0) return;
  for (auto& line : lines_) line.cross_size += free / static_cast<int>(lines_.size());
}

// 9.4.11 Determine the used cross size of each flex item.
void FlexFormattingContext::determine_used_cross_size(FlexItem& item, const FlexLine& line) {
  if (!is_stretched(item)) {
    item.cross_size = item.hypothetical_cross_size;
    return;
  }
  CSSPixels size = line.cross_size - item.margin_cross_start - item.margin_cross_end - item.cross_box_extra;
  item.cross_size = is_row() ? clamp_content_height(*item.box, size, containing_height_, false)
                             : clamp_content_width(*item.box, size, containing_width_, false);
}

// 9.5.12 Distribute any remaining free space.
void FlexFormattingContext::distribute_remaining_free_space(FlexLine& line) {
  auto& items = line.items;
  if (items.empty()) return;
  CSSPixels gap = main_gap();
  CSSPixels used = gap * static_cast<int>(items.size() - 1);
  for (auto* item : items) used += item->outer_main_size();
  CSSPixels free = container_main_size_ - used;

  std::size_t auto_margins = 0;
  for (auto* item : items) auto_margins += item->margin_main_start_auto + item->margin_main_end_auto;
  if (auto_margins > 0) {
    CSSPixels each = free > 0 ? free / static_cast<int>(auto_margins) : 0;
    for (auto* item : items) {
      if (item->margin_main_start_auto) item->margin_main_start = each;
      if (item->margin_main_end_auto) item->margin_main_end = each;
    }
    free = free > 0 ? 0 : free;
  }
  Distribution d = distribute(root_.style().justify_content, free, items.size(), is_main_reversed(),
                              root_.style().justify_content_safe);
  CSSPixels position = d.leading;
  for (auto* item : items) {
    item->main_position = position;
    position += item->outer_main_size() + gap + d.between;
  }
}

// 9.6.13 Resolve cross-axis auto margins; 9.6.14 Align all flex items along the cross axis.
void FlexFormattingContext::align_items_along_cross_axis(FlexLine& line) {
  CSSPixels max_baseline = 0;
  for (auto* item : line.items) {
    if (item->baseline) max_baseline = std::max(max_baseline, *item->baseline);
  }
  bool reversed = is_wrap_reversed();
  for (auto* item : line.items) {
    CSSPixels free = line.cross_size - item->outer_cross_size();
    if (item->margin_cross_start_auto || item->margin_cross_end_auto) {
      if (item->margin_cross_start_auto && item->margin_cross_end_auto) {
        item->cross_position = free > 0 ? free / 2 : 0;
      } else if (item->margin_cross_start_auto) {
        item->cross_position = free > 0 ? free : 0;
      } else {
        item->cross_position = 0;
      }
      if (reversed) item->cross_position = free - item->cross_position;
      continue;
    }
    const auto& item_style = item->box->style();
    bool safe = item_style.align_self == AlignSelf::Auto ? root_.style().align_items_safe
                                                         : item_style.align_self_safe;
    if (safe && free < 0) {
      item->cross_position = reversed ? free : 0;
      continue;
    }
    switch (resolve_self_alignment(used_align_self(*item), *item->box)) {
      case AlignItems::FlexEnd:
        item->cross_position = free;
        break;
      case AlignItems::End:
      case AlignItems::SelfEnd:
        item->cross_position = reversed ? 0 : free;
        break;
      case AlignItems::Start:
      case AlignItems::SelfStart:
        item->cross_position = reversed ? free : 0;
        break;
      case AlignItems::Center:
        item->cross_position = free / 2;
        break;
      case AlignItems::Baseline:
        // Baselines are measured from the cross-start edge, which wrap-reverse already puts at the bottom.
        item->cross_position = item->baseline ? max_baseline - *item->baseline : 0;
        break;
      default:
        item->cross_position = 0;
        break;
    }
  }
}

// 9.6.15 Determine the flex container's used cross size.
void FlexFormattingContext::determine_flex_container_used_cross_size() {
  if (available_cross_) {
    container_cross_size_ = unclamped_cross_size_ = *available_cross_;
    return;
  }
  CSSPixels sum = lines_.empty() ? 0 : cross_gap() * static_cast<int>(lines_.size() - 1);
  for (const auto& line : lines_) sum += line.cross_size;
  unclamped_cross_size_ = is_single_line() && !lines_.empty() ? single_line_content_cross_size_ : sum;
  container_cross_size_ = is_row() ? clamp_content_height(root_, sum, std::nullopt)
                                   : clamp_content_width(root_, sum, std::nullopt);
}

// 9.6.16 Align all flex lines per align-content.
void FlexFormattingContext::align_all_flex_lines() {
  if (lines_.empty()) return;
  CSSPixels gap = cross_gap();
  if (is_single_line()) {
    lines_[0].cross_position = 0;
    return;
  }
  CSSPixels used = gap * static_cast<int>(lines_.size() - 1);
  for (const auto& line : lines_) used += line.cross_size;
  CSSPixels free = container_cross_size_ - used;
  Distribution d = distribute(as_justify(root_.style().align_content), free, lines_.size(),
                              is_wrap_reversed(), root_.style().align_content_safe);
  CSSPixels position = d.leading;
  for (auto& line : lines_) {
    line.cross_position = position;
    position += line.cross_size + gap + d.between;
  }
}

void FlexFormattingContext::layout_items_and_set_offsets() {
  const auto& root_used = state_.get(root_);
  CSSPixels origin_x = root_used.content_offset_x();
  CSSPixels origin_y = root_used.content_offset_y();
  bool row = is_row();
  std::optional<CSSPixels> first_baseline;
  const FlexItem* baseline_item = container_baseline_item();
  for (const auto& line : lines_) {
    for (auto* item : line.items) {
      const Box& box = *item->box;
      auto& used = state_.get_mutable(box);
      used.content_width = row ? item->main_size : item->cross_size;
      used.content_height = row ? item->cross_size : item->main_size;
      // 9.8 Definite and Indefinite Sizes: the flexed main size is definite only in a container whose main
      // size is; percentages inside the item then resolve against it.
      bool main_definite = available_main_.has_value() || row || item->definite_flex_basis;
      used.has_definite_width = row ? main_definite : true;
      used.has_definite_height = row ? true : main_definite;
      used.first_baseline.reset();
      used.last_baseline.reset();
      auto fc = layout_inside(
          box, {AvailableSize::definite(used.content_width), AvailableSize::definite(used.content_height)});
      fc->layout_absolutely_positioned_children();
      auto& after = state_.get_mutable(box);

      CSSPixels main = item->main_position;
      if (is_physical_main_reversed()) main = container_main_size_ - main - item->outer_main_size();
      main += item->margin_main_start;  // margins are kept physical: left or top
      CSSPixels cross = line.cross_position + item->cross_position;
      if (is_physical_cross_reversed()) cross = container_cross_size_ - cross - item->outer_cross_size();
      cross += item->margin_cross_start;
      after.offset =
          row ? Point{origin_x + main, origin_y + cross} : Point{origin_x + cross, origin_y + main};
      apply_relative_offset(box, after, containing_width_, containing_height_);
      if (item == baseline_item) {
        first_baseline = after.offset.y + after.first_baseline.value_or(after.border_box_height());
      }
    }
  }
  if (first_baseline) state_.get_mutable(root_).first_baseline = first_baseline;
}

// 8.5 Flex Container Baselines: the first baseline comes from the line that is first in the block direction
// in a row (under wrap-reverse, the last line) and from the leftmost line in a column; there from its first
// item taking part in baseline alignment, else its first item in the block direction (the last one in a
// column-reverse container).
const FlexFormattingContext::FlexItem* FlexFormattingContext::container_baseline_item() const {
  if (lines_.empty()) return nullptr;
  const FlexLine& line = is_wrap_reversed() ? lines_.back() : lines_.front();
  if (line.items.empty()) return nullptr;
  for (auto* item : line.items) {
    if (item->baseline) return item;
  }
  return !is_row() && is_main_reversed() ? line.items.back() : line.items.front();
}

// 9.9.3 Flex Item Intrinsic Size Contributions: the item's outer width under a min- or max-content
// constraint. A definite flex basis bounds it from above when the item can't grow and from below when it
// can't shrink, as the reference engine does; `unclamped` is the contribution before that.
FlexFormattingContext::Contribution FlexFormattingContext::width_contribution(const Box& box,
                                                                              bool min_content) {
  const auto& s = box.style();
  resolve_box_model(box, std::nullopt);
  CSSPixels inner;
  const auto& root_used = state_.get(root_);
  std::optional<CSSPixels> container_height;
  if (root_used.has_definite_height) container_height = root_used.content_height;
  std::optional<CSSPixels> height_for_ratio;
  if (s.aspect_ratio && s.width.is_auto()) height_for_ratio = specified_content_height(box, container_height);
  if (auto w = specified_content_width(box, std::nullopt)) {
    inner = *w;
  } else if (s.width.is_intrinsic_keyword()) {
    inner = *intrinsic_keyword_width(box, kInfinity);
  } else if (height_for_ratio) {
    // A height of its own gives the width through the ratio.
    inner = content_width_from_height(box, clamp_content_height(box, *height_for_ratio, container_height));
  } else {
    inner = min_content ? calculate_min_content_width(box) : calculate_max_content_width(box);
  }
  inner = clamp_content_width(box, inner, std::nullopt);
  const auto& used = state_.get(box);
  CSSPixels outside = horizontal_box_extra(box) + used.margin.left + used.margin.right;
  Contribution c{inner + outside, inner + outside};
  if (!is_row() || !s.flex_basis.is_fixed() || s.flex_basis.has_percent()) return c;
  CSSPixels base = to_content_width(box, s.flex_basis.px);
  CSSPixels clamped = inner;
  if (s.flex_grow == 0) clamped = std::min(clamped, base);
  if (s.flex_shrink == 0) clamped = std::max(clamped, base);
  if (clamped == inner) return c;
  // Then the min/max main sizes again, min-width: auto being the automatic minimum (4.5).
  clamped = clamp_content_width(box, clamped, std::nullopt);
  if (s.min_width.is_auto() && !s.is_scroll_container()) {
    CSSPixels automatic = calculate_min_content_width(box);
    if (auto w = specified_content_width(box, std::nullopt)) automatic = std::min(automatic, *w);
    clamped = std::max(clamped, clamp_content_width(box, automatic, std::nullopt));
  }
  c.clamped = clamped + outside;
  return c;
}

// 9.9 Intrinsic Sizes. A row's min- and max-content widths sum its items' contributions (9.9.1, 9.9.2, with
// the reference engine's sum in place of the flex-fraction step); a multi-line row is never narrower than
// its widest item, unbounded by its basis. A column's width is its widest item, or for a multi-line column
// whose height is bounded, the sum of the lines that height breaks it into.
CSSPixels FlexFormattingContext::calculate_intrinsic_width(bool min_content) {
  bool row = is_row();
  std::vector<const Box*> boxes;
  for (const auto& child : root_.children()) {
    if (!child->is_out_of_flow()) boxes.push_back(child.get());
  }
  if (!row) {
    if (!is_single_line()) {
      if (auto width = multi_line_column_width(boxes, min_content)) return *width;
    }
    CSSPixels largest = 0;
    for (const Box* box : boxes) largest = std::max(largest, width_contribution(*box, min_content).clamped);
    return largest;
  }
  CSSPixels sum = 0;
  CSSPixels widest_min = 0;
  for (const Box* box : boxes) {
    sum += width_contribution(*box, min_content).clamped;
    if (!is_single_line()) widest_min = std::max(widest_min, width_contribution(*box, true).unclamped);
  }
  if (!boxes.empty())
    sum += root_.style().column_gap.resolve_or_zero(std::nullopt) * static_cast<int>(boxes.size() - 1);
  if (is_single_line()) return sum;
  return min_content ? widest_min : std::max(sum, widest_min);
}

std::optional<CSSPixels> FlexFormattingContext::multi_line_column_width(const std::vector<const Box*>& boxes,
                                                                        bool min_content) {
  const auto& root_style = root_.style();
  std::optional<CSSPixels> limit;
  if (auto h = specified_content_height(root_, std::nullopt)) {
    limit = clamp_content_height(root_, *h, std::nullopt);
  } else if (auto max = root_style.max_height.resolve(std::nullopt)) {
    limit = to_content_height(root_, *max);
  }
  if (!limit) return std::nullopt;
  CSSPixels main_gap = root_style.row_gap.resolve_or_zero(limit);
  CSSPixels cross_gap = root_style.column_gap.resolve_or_zero(std::nullopt);
  CSSPixels total = 0, line_cross = 0, line_main = 0;
  bool line_empty = true;
  for (const Box* box : boxes) {
    CSSPixels outer_width = width_contribution(*box, min_content).clamped;
    const auto& s = box->style();
    const auto& used = state_.get(*box);
    CSSPixels width = std::max<CSSPixels>(
        0, outer_width - horizontal_box_extra(*box) - used.margin.left - used.margin.right);
    std::optional<CSSPixels> height;
    if (s.flex_basis.is_fixed() && !s.flex_basis.has_percent())
      height = to_content_height(*box, s.flex_basis.px);
    if (!height) height = specified_content_height(*box, std::nullopt);
    if (!height) height = calculate_content_height(*box, width);
    CSSPixels outer_height = clamp_content_height(*box, *height, std::nullopt) + vertical_box_extra(*box) +
                             used.margin.top + used.margin.bottom;
    if (!line_empty && line_main + main_gap + outer_height > *limit) {
      total += line_cross + cross_gap;
      line_cross = line_main = 0;
      line_empty = true;
    }
    line_main += (line_empty ? 0 : main_gap) + outer_height;
    line_cross = std::max(line_cross, outer_width);
    line_empty = false;
  }
  return total + line_cross;
}

// 4.1 The static position of an absolutely-positioned child: as if it were the sole flex item. Kept as
// fractions of the free space, since the child's size is only known once its containing block is.
StaticPosition FlexFormattingContext::static_position_of(const Box& child) {
  const auto& root_used = state_.get(root_);
  bool row = is_row();
  double main = 0;
  switch (root_.style().justify_content) {
    case JustifyContent::FlexEnd:
      main = 1;
      break;
    case JustifyContent::Start:
      main = is_main_reversed() ? 1 : 0;
      break;
    case JustifyContent::End:
      main = is_main_reversed() ? 0 : 1;
      break;
    case JustifyContent::Center:
    case JustifyContent::SpaceAround:
    case JustifyContent::SpaceEvenly:
      main = 0.5;
      break;
    default:
      break;
  }
  if (is_physical_main_reversed()) main = 1 - main;
  FlexItem probe;
  probe.box = &child;
  double cross = 0;
  switch (resolve_self_alignment(used_align_self(probe), child)) {
    case AlignItems::FlexEnd:
      cross = 1;
      break;
    case AlignItems::End:
    case AlignItems::SelfEnd:
      cross = is_wrap_reversed() ? 0 : 1;
      break;
    case AlignItems::Start:
    case AlignItems::SelfStart:
    case AlignItems::Baseline:  // no baseline to share: falls back to start
      cross = is_wrap_reversed() ? 1 : 0;
      break;
    case AlignItems::Center:
      cross = 0.5;
      break;
    default:
      break;
  }
  bool safe = child.style().align_self == AlignSelf::Auto ? root_.style().align_items_safe
                                                          : child.style().align_self_safe;
  double safe_cross = is_wrap_reversed() ? 1 : 0;
  if (is_physical_cross_reversed()) {
    cross = 1 - cross;
    safe_cross = 1 - safe_cross;
  }
  StaticPosition position{&root_,
                          {root_used.content_offset_x(), root_used.content_offset_y()},
                          {root_used.content_width, root_used.content_height},
                          {row ? main : cross, row ? cross : main}};
  if (safe) (row ? position.overflow_align.y : position.overflow_align.x) = safe_cross;
  return position;
}

}  // namespace htmldraw::layout
