// Block layout: widths from the containing block, heights from the content, vertical margin collapsing.
#include "htmldraw/layout/block_formatting_context.h"

#include <algorithm>

namespace htmldraw::layout {

namespace {

// Boxes whose margins never collapse with their children's (CSS 2 §8.3.1).
bool establishes_independent_context(const Box& box) {
  const Box* parent = box.parent();
  if (!parent || parent->is_flex_container() || parent->is_grid_container()) return true;
  const auto& s = box.style();
  return box.is_flex_container() || box.is_grid_container() || s.display == Display::InlineBlock ||
         s.display == Display::FlowRoot || box.is_out_of_flow() || s.overflow_x != Overflow::Visible ||
         s.overflow_y != Overflow::Visible;
}

}  // namespace

void apply_relative_offset(const Box& box, UsedValues& used, std::optional<CSSPixels> containing_width,
                           std::optional<CSSPixels> containing_height) {
  const auto& s = box.style();
  if (s.position != Position::Relative) return;
  if (auto left = s.inset.left.resolve(containing_width)) {
    used.offset.x += *left;
  } else if (auto right = s.inset.right.resolve(containing_width)) {
    used.offset.x -= *right;
  }
  if (auto top = s.inset.top.resolve(containing_height)) {
    used.offset.y += *top;
  } else if (auto bottom = s.inset.bottom.resolve(containing_height)) {
    used.offset.y -= *bottom;
  }
}

bool BlockFormattingContext::margins_collapse_with_children_at_top() const {
  if (establishes_independent_context(root_)) return false;
  const auto& used = state_.get(root_);
  return used.border.top == 0 && used.padding.top == 0;
}

bool BlockFormattingContext::margins_collapse_with_children_at_bottom(CSSPixels content_height) const {
  if (establishes_independent_context(root_)) return false;
  const auto& used = state_.get(root_);
  const auto& s = root_.style();
  // A min-height the content already fills doesn't part the margins (an empty box's must be zero).
  return used.border.bottom == 0 && used.padding.bottom == 0 && s.height.is_auto() &&
         to_content_height(root_, s.min_height.resolve_or_zero(std::nullopt)) <= content_height;
}

void BlockFormattingContext::run(const AvailableSpace& available_space) {
  if (available_space.width.is_intrinsic_sizing_constraint()) {
    compute_intrinsic_width(available_space);
    return;
  }
  layout_block_level_children(available_space);
}

void BlockFormattingContext::compute_intrinsic_width(const AvailableSpace& available_space) {
  content_width_ = 0;
  for (const auto& child_ptr : root_.children()) {
    const Box& child = *child_ptr;
    if (child.is_out_of_flow()) continue;
    resolve_box_model(child, std::nullopt);
    const auto& s = child.style();
    CSSPixels width;
    if (auto w = specified_content_width(child, std::nullopt)) {
      width = *w;
    } else if (s.width.kind == Length::Kind::MinContent) {
      width = calculate_min_content_width(child);
    } else if (s.width.kind == Length::Kind::MaxContent) {
      width = calculate_max_content_width(child);
    } else {
      width = available_space.width.is_min_content() ? calculate_min_content_width(child)
                                                     : calculate_max_content_width(child);
    }
    width = clamp_content_width(child, width, std::nullopt);
    const auto& used = state_.get(child);
    content_width_ =
        std::max(content_width_, width + horizontal_box_extra(child) + used.margin.left + used.margin.right);
  }
}

void BlockFormattingContext::compute_width(const Box& child, CSSPixels containing_width) {
  const auto& s = child.style();
  auto& used = state_.get_mutable(child);
  CSSPixels extra = horizontal_box_extra(child);
  bool left_auto = s.margin.left.is_auto();
  bool right_auto = s.margin.right.is_auto();
  CSSPixels fill = containing_width - used.margin.left - used.margin.right - extra;

  std::optional<CSSPixels> width = specified_content_width(child, containing_width);
  if (auto keyword = intrinsic_keyword_width(child, fill)) width = keyword;
  if (!width && s.aspect_ratio) {
    // A definite height gives the width through the ratio.
    std::optional<CSSPixels> containing_height;
    const auto& root_used = state_.get(root_);
    if (root_used.has_definite_height) containing_height = root_used.content_height;
    if (auto h = specified_content_height(child, containing_height))
      width = content_width_from_height(child, *h);
  }
  // 10.3.4 Block-level, replaced elements in normal flow: the width of an inline replaced element,
  // not the containing block's.
  if (!width && child.is_replaced())
    width = calculate_fit_content_width(child, AvailableSize::definite(fill));
  CSSPixels used_width = width ? *width : fill;
  used_width = clamp_content_width(child, used_width, containing_width);
  used.content_width = std::max<CSSPixels>(0, used_width);
  used.has_definite_width = true;

  // Auto margins take what is left; when nothing is left they are zero.
  CSSPixels remaining = containing_width - used.content_width - extra - used.margin.left - used.margin.right;
  if (width || used_width != fill) {
    if (left_auto && right_auto) {
      used.margin.left = used.margin.right = std::max<CSSPixels>(0, remaining / 2);
    } else if (left_auto) {
      used.margin.left = std::max<CSSPixels>(0, remaining);
    } else if (right_auto) {
      used.margin.right = std::max<CSSPixels>(0, remaining);
    }
  }
  if (!left_auto && !right_auto && remaining > 0) {
    // -webkit-center and the like in the container place a narrower child as auto margins would.
    bool rtl = root_.style().direction == Direction::Rtl;
    CSSPixels& start = rtl ? used.margin.right : used.margin.left;
    switch (root_.style().text_align) {
      case TextAlign::WebkitCenter:
        start += remaining / 2;
        break;
      case TextAlign::WebkitLeft:
        if (rtl) start += remaining;
        break;
      case TextAlign::WebkitRight:
        if (!rtl) start += remaining;
        break;
      default:
        break;
    }
  }
}

void BlockFormattingContext::layout_block_level_children(const AvailableSpace& available_space) {
  const auto& root_used = state_.get(root_);
  CSSPixels containing_width = available_space.width.to_px();
  if (root_used.has_definite_width) containing_width = root_used.content_width;
  std::optional<CSSPixels> containing_height;
  if (root_used.has_definite_height) containing_height = root_used.content_height;
  CSSPixels origin_x = root_used.content_offset_x();
  CSSPixels origin_y = root_used.content_offset_y();
  bool top_passes_up = margins_collapse_with_children_at_top();

  CSSPixels cursor_y = 0;  // bottom border edge of the last placed child, in the root's content box
  CollapsibleMargins pending;
  bool placed_any = false;
  std::optional<CSSPixels> first_baseline;
  content_width_ = containing_width;

  for (const auto& child_ptr : root_.children()) {
    const Box& child = *child_ptr;
    if (child.is_out_of_flow()) {
      static_y_[&child] = origin_y + cursor_y + (placed_any ? pending.value() : 0);
      continue;
    }
    resolve_box_model(child, containing_width);
    compute_width(child, containing_width);
    auto& used = state_.get_mutable(child);
    const auto& s = child.style();

    auto height = specified_content_height(child, containing_height);
    bool through_ratio = true;
    if (!height && s.aspect_ratio) {
      height = clamp_content_height(child, content_height_from_width(child, used.content_width),
                                    containing_height);
      // CSS Sizing 4 §5.2: min-height: auto lets the content make the box taller than the ratio does, up
      // to the box's own max-height but past the one the ratio carries over.
      if (s.min_height.is_auto() && !s.is_scroll_container()) {
        CSSPixels content = clamp_content_height(child, calculate_content_height(child, used.content_width),
                                                 containing_height, false);
        if (content > *height) {
          height = content;
          through_ratio = false;
        }
      }
    }
    auto fc = layout_at_content_width(child, height, containing_height, through_ratio);
    auto& after = state_.get_mutable(child);

    // 8.3.1 Collapsing margins.
    CollapsibleMargins top;
    top.add(after.margin.top);
    CollapsibleMargins bottom;
    bottom.add(after.margin.bottom);
    bool through = false;
    if (auto* block = dynamic_cast<BlockFormattingContext*>(fc.get())) {
      top.add(block->top_margins_through_root());
      bottom.add(block->bottom_margins_through_root());
      through = block->collapses_through() && after.border_box_height() == 0;
    }
    pending.add(top);
    if (through) {
      // An empty box's own margins meet; the next box's top margin joins them.
      pending.add(bottom);
      CSSPixels y = (placed_any || !top_passes_up) ? cursor_y + pending.value() : 0;
      after.offset = {horizontal_position(after, containing_width, origin_x), origin_y + y};
      apply_relative_offset(child, after, containing_width, containing_height);
      continue;
    }
    CSSPixels y;
    if (!placed_any && top_passes_up) {
      top_through_ = pending;
      y = 0;
    } else {
      y = cursor_y + pending.value();
    }
    after.offset = {horizontal_position(after, containing_width, origin_x), origin_y + y};
    if (!first_baseline && after.first_baseline) first_baseline = y + *after.first_baseline + origin_y;
    apply_relative_offset(child, after, containing_width, containing_height);
    cursor_y = y + after.border_box_height();
    pending = bottom;
    placed_any = true;
  }

  if (!placed_any) {
    collapses_through_ = top_passes_up && margins_collapse_with_children_at_bottom(0);
    if (top_passes_up) top_through_ = pending;
    if (collapses_through_) bottom_through_ = pending;
    content_height_ = collapses_through_ || top_passes_up ? 0 : pending.value();
    if (content_height_ < 0) content_height_ = 0;
  } else if (margins_collapse_with_children_at_bottom(cursor_y)) {
    bottom_through_ = pending;
    content_height_ = cursor_y;
  } else {
    content_height_ = std::max<CSSPixels>(0, cursor_y + pending.value());
  }
  if (first_baseline) state_.get_mutable(root_).first_baseline = first_baseline;
  align_content_in_definite_height(containing_height);
}

// CSS Box Alignment 3 §5.4: align-content in a block container with room to spare moves its content as one.
void BlockFormattingContext::align_content_in_definite_height(std::optional<CSSPixels> height) {
  if (!height) return;
  CSSPixels free = *height - content_height_;
  if (free <= 0) return;
  CSSPixels shift = 0;
  switch (root_.style().align_content) {
    case AlignContent::Center:
    case AlignContent::SpaceAround:
    case AlignContent::SpaceEvenly:
      shift = free / 2;
      break;
    case AlignContent::End:
    case AlignContent::FlexEnd:
      shift = free;
      break;
    default:
      return;
  }
  for (const auto& child : root_.children()) {
    if (child->is_out_of_flow()) {
      static_y_[child.get()] += shift;
      continue;
    }
    state_.get_mutable(*child).offset.y += shift;
  }
}

// In a right-to-left containing block boxes are placed from its right edge (10.3.3).
CSSPixels BlockFormattingContext::horizontal_position(const UsedValues& used, CSSPixels containing_width,
                                                      CSSPixels origin_x) const {
  if (root_.style().direction == Direction::Rtl) {
    return origin_x + containing_width - used.margin.right - used.border_box_width();
  }
  return origin_x + used.margin.left;
}

StaticPosition BlockFormattingContext::static_position_of(const Box& child) {
  StaticPosition position = FormattingContext::static_position_of(child);
  if (auto it = static_y_.find(&child); it != static_y_.end()) position.origin.y = it->second;
  return position;
}

}  // namespace htmldraw::layout
