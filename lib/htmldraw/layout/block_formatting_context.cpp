// Block layout: widths from the containing block, heights from the content, vertical margin collapsing.
#include "htmldraw/layout/block_formatting_context.h"

#include <algorithm>

namespace htmldraw::layout {

bool is_column_spanner(const Box& box) {
  const Box* parent = box.parent();
  return box.style().column_span == ColumnSpan::All && parent && parent->style().multicol.is_multicol() &&
         parent->is_block_container() && !parent->children_are_inline() && !box.is_out_of_flow() &&
         !box.is_floating() && !box.is_inline_level();
}

// Boxes whose margins never collapse with their children's (CSS 2 §8.3.1).
bool establishes_independent_context(const Box& box) {
  const Box* parent = box.parent();
  if (!parent || parent->is_flex_container() || parent->is_grid_container()) return true;
  const auto& s = box.style();
  return box.is_flex_container() || box.is_grid_container() || s.display == Display::InlineBlock ||
         s.display == Display::FlowRoot || s.multicol.is_multicol() || is_column_spanner(box) ||
         box.table_part() != Box::TablePart::None || box.is_out_of_flow() || box.is_floating() ||
         s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible || s.contain.layout ||
         s.contain.paint;
}

namespace {

// 9.5: a block-level box that establishes a formatting context, or a replaced one, keeps its border box
// out of the floats' margin boxes.
bool avoids_floats(const Box& box) { return establishes_independent_context(box) || box.is_replaced(); }

// A box's in-flow children take part in its floats when it doesn't keep them to itself.
bool takes_part_in_floats(const Box& box) { return !avoids_floats(box) && box.is_block_container(); }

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

std::span<const std::unique_ptr<Box>> BlockFormattingContext::children() const {
  std::span<const std::unique_ptr<Box>> all = root_.children();
  if (!children_range_) return all;
  return all.subspan(children_range_->first, children_range_->second - children_range_->first);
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
  // Under max-content, floats one after another sit side by side, so their widths add up until a box
  // in flow or a cleared float starts a new row; one that avoids floats sits beside those before it.
  const bool side_by_side = available_space.width.is_max_content();
  CSSPixels left_floats = 0;
  CSSPixels right_floats = 0;
  for (const auto& child_ptr : children()) {
    const Box& child = *child_ptr;
    if (child.is_out_of_flow()) continue;
    const Clear clear = child.style().clear;
    if (clear == Clear::Left || clear == Clear::Both) left_floats = 0;
    if (clear == Clear::Right || clear == Clear::Both) right_floats = 0;
    resolve_box_model(child, std::nullopt);
    const auto& s = child.style();
    CSSPixels width;
    auto compressed =
        available_space.width.is_min_content() ? compressible_min_content_width(child) : std::nullopt;
    if (auto w = specified_content_width(child, std::nullopt)) {
      width = *w;
    } else if (compressed) {
      width = *compressed;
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
    CSSPixels contribution = width + horizontal_box_extra(child) + used.margin.left + used.margin.right;
    if (child.is_floating() && side_by_side) {
      (child.style().float_side == FloatSide::Left ? left_floats : right_floats) += contribution;
      content_width_ = std::max(content_width_, left_floats + right_floats);
      continue;
    }
    if (!child.is_floating()) {
      if (avoids_floats(child)) contribution += left_floats + right_floats;
      left_floats = right_floats = 0;
    }
    content_width_ = std::max(content_width_, contribution);
  }
}

void BlockFormattingContext::compute_width(const Box& child, CSSPixels containing_width) {
  const auto& s = child.style();
  auto& used = state_.get_mutable(child);
  bool left_auto = s.margin.left.is_auto();
  bool right_auto = s.margin.right.is_auto();
  if (s.width.is_auto())
    shrink_scrollbars_to(child, containing_width - used.margin.left - used.margin.right, {});
  CSSPixels extra = horizontal_box_extra(child);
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
  // not the containing block's; a height the containing block resolves gives it through the natural ratio.
  if (!width && child.is_replaced() && child.style().replaced->ratio && s.height.has_percent()) {
    const auto& root_used = state_.get(root_);
    if (root_used.has_definite_height) {
      if (auto h = specified_content_height(child, root_used.content_height))
        width = *h * *child.style().replaced->ratio;
    }
  }
  if (!width && child.is_replaced())
    width = calculate_fit_content_width(child, AvailableSize::definite(fill));
  if (s.is_table()) width = table_width(child, width, fill);
  CSSPixels used_width = width ? *width : fill;
  used_width = clamp_content_width(child, used_width, containing_width);
  if (s.is_table()) used_width = std::max(used_width, calculate_min_content_width(child));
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
  Flow flow;
  flow.containing_width = available_space.width.to_px();
  if (root_used.has_definite_width) flow.containing_width = root_used.content_width;
  if (root_used.has_definite_height) flow.containing_height = root_used.content_height;
  flow.origin_x = root_used.content_offset_x();
  flow.origin_y = root_used.content_offset_y();
  flow.top_passes_up = margins_collapse_with_children_at_top();
  content_width_ = flow.containing_width;

  for (const auto& child_ptr : children()) {
    const Box& child = *child_ptr;
    if (child.is_out_of_flow()) {
      static_y_[&child] = flow.origin_y + flow.cursor_y + (flow.placed_any ? flow.pending.value() : 0);
      continue;
    }
    resolve_box_model(child, flow.containing_width);
    if (child.is_floating()) {
      layout_float(child, flow);
      continue;
    }
    layout_in_flow_child(child, flow);
  }

  if (!flow.placed_any) {
    collapses_through_ = flow.top_passes_up && margins_collapse_with_children_at_bottom(0);
    if (flow.top_passes_up) top_through_ = flow.pending;
    if (collapses_through_) bottom_through_ = flow.pending;
    content_height_ = collapses_through_ || flow.top_passes_up ? 0 : flow.pending.value();
    if (content_height_ < 0) content_height_ = 0;
  } else if (margins_collapse_with_children_at_bottom(flow.cursor_y)) {
    bottom_through_ = flow.pending;
    content_height_ = flow.cursor_y;
  } else {
    content_height_ = std::max<CSSPixels>(0, flow.cursor_y + flow.pending.value());
  }
  // 10.6.7 'Auto' heights for block formatting context roots: tall enough for the floats they hold.
  if (!outer_floats_) {
    if (auto bottom = own_floats_.lowest_bottom()) {
      content_height_ = std::max(content_height_, *bottom);
      collapses_through_ = false;
    }
  }
  if (first_baseline_) state_.get_mutable(root_).first_baseline = first_baseline_;
  if (last_baseline_) state_.get_mutable(root_).last_baseline = last_baseline_;
  align_content_in_definite_height(flow.containing_height);
}

std::optional<CSSPixels> BlockFormattingContext::clearance_edge(Clear clear) {
  if (clear == Clear::None) return std::nullopt;
  const FloatFrame frame = float_frame();
  auto edge = frame.area->clearance_edge(clear);
  if (!edge) return std::nullopt;
  return *edge - frame.origin.y;
}

void BlockFormattingContext::layout_in_flow_child(const Box& child, Flow& flow) {
  compute_width(child, flow.containing_width);
  const auto& s = child.style();
  FloatFrame frame = float_frame();

  auto height = specified_content_height(child, flow.containing_height);
  bool through_ratio = true;
  if (!height && s.aspect_ratio) {
    auto ratio =
        automatic_height_through_ratio(child, state_.get(child).content_width, flow.containing_height);
    height = ratio.height;
    through_ratio = ratio.through_ratio;
  }

  // Where the border box would start with its own top margin and those its first children give it; the
  // margins that come through it are only known for sure once it is laid out.
  CollapsibleMargins own_top = flow.pending;
  own_top.add(state_.get(child).margin.top);
  own_top.add(leading_margins(child, flow.containing_width));
  auto clear_edge = clearance_edge(s.clear);
  CSSPixels estimate = flow.top_with(own_top);
  if (clear_edge && estimate < *clear_edge) estimate = *clear_edge;
  std::optional<CSSPixels> avoided_x;
  std::optional<CSSPixels> pushed_to;
  if (avoids_floats(child) && !frame.area->empty()) {
    BesideFloats beside = avoid_floats(child, estimate, flow);
    avoided_x = beside.x;
    if (beside.y > estimate) pushed_to = beside.y;
    estimate = beside.y;
  }

  const bool joins = takes_part_in_floats(child);
  const std::size_t floats_before = frame.area->size();
  auto lay_out = [&](CSSPixels y) {
    const auto& used = state_.get(child);
    CSSPixels x = avoided_x ? *avoided_x
                            : horizontal_position(used, flow.containing_width, flow.origin_x) - flow.origin_x;
    FloatFrame inside{
        frame.area,
        {frame.origin.x + x + used.content_offset_x(), frame.origin.y + y + used.content_offset_y()}};
    return layout_at_content_width(child, height, flow.containing_height, through_ratio,
                                   joins ? &inside : nullptr);
  };
  auto fc = lay_out(estimate);

  // 8.3.1 Collapsing margins.
  CollapsibleMargins top;
  CollapsibleMargins bottom;
  bool through = false;
  {
    const auto& after = state_.get(child);
    top.add(after.margin.top);
    bottom.add(after.margin.bottom);
    if (auto* block = dynamic_cast<BlockFormattingContext*>(fc.get())) {
      top.add(block->top_margins_through_root());
      bottom.add(block->bottom_margins_through_root());
      through = block->collapses_through() && after.border_box_height() == 0;
    }
  }
  CollapsibleMargins with_top = flow.pending;
  with_top.add(top);
  // 9.5.2: clearance when the top border edge would be above the floats it clears; a box that avoids
  // floats and had to go below them is placed the same way.
  std::optional<CSSPixels> cleared_to = pushed_to;
  if (clear_edge && flow.top_with(with_top) < *clear_edge)
    cleared_to = std::max(*clear_edge, pushed_to.value_or(*clear_edge));

  CSSPixels y;
  if (cleared_to) {
    y = *cleared_to;
  } else if (through) {
    CollapsibleMargins all = with_top;
    all.add(bottom);
    y = flow.top_with(all);
  } else {
    y = flow.top_with(with_top);
  }
  // Floats inside it were placed for where it was first put; put them again where it goes: for an empty
  // box, where its top border edge would be had it a bottom border (8.3.1). A budget keeps nested boxes
  // from each laying out their insides again and again.
  CSSPixels content_y = through && !cleared_to ? flow.top_with(with_top) : y;
  if (joins && content_y != estimate && !frame.area->empty() && context_.float_relayouts_left > 0) {
    --context_.float_relayouts_left;
    frame.area->truncate(floats_before);
    fc = lay_out(content_y);
  }

  auto& after = state_.get_mutable(child);
  CSSPixels x = avoided_x ? flow.origin_x + *avoided_x
                          : horizontal_position(after, flow.containing_width, flow.origin_x);
  after.offset = {x, flow.origin_y + y};
  apply_relative_offset(child, after, flow.containing_width, flow.containing_height);

  if (cleared_to) {
    // Margins before a cleared box stay above it; its own meet each other but nothing after.
    if (!flow.placed_any && flow.top_passes_up) top_through_ = flow.pending;
    if (through) {
      CollapsibleMargins own = top;
      own.add(bottom);
      flow.cursor_y = y - top.value() + own.value();
      flow.pending = {};
    } else {
      flow.cursor_y = y + after.border_box_height();
      flow.pending = bottom;
    }
  } else if (through) {
    // An empty box's own margins meet; the next box's top margin joins them.
    flow.pending = with_top;
    flow.pending.add(bottom);
    return;
  } else {
    if (!flow.placed_any && flow.top_passes_up) top_through_ = with_top;
    flow.cursor_y = y + after.border_box_height();
    flow.pending = bottom;
  }
  if (!first_baseline_ && after.first_baseline && !through)
    first_baseline_ = y + *after.first_baseline + flow.origin_y;
  if (auto last = after.last_baseline ? after.last_baseline : after.first_baseline; last && !through)
    last_baseline_ = y + *last + flow.origin_y;
  flow.placed_any = true;
}

CollapsibleMargins BlockFormattingContext::leading_margins(const Box& box, CSSPixels containing_width) const {
  CollapsibleMargins margins;
  const Box* current = &box;
  while (!establishes_independent_context(*current) && current->is_block_container() &&
         !current->children_are_inline() && current->style().border_width.top == 0 &&
         current->style().padding.top.resolve_or_zero(containing_width) == 0) {
    const Box* first = nullptr;
    for (const auto& child : current->children()) {
      if (!child->is_out_of_flow() && !child->is_floating()) {
        first = child.get();
        break;
      }
    }
    if (!first || first->style().clear != Clear::None) break;
    margins.add(first->style().margin.top.resolve_or_zero(containing_width));
    current = first;
  }
  return margins;
}

CSSPixels BlockFormattingContext::border_box_height_at_width(const Box& child, const Flow& flow) {
  const auto& used = state_.get(child);
  CSSPixels height;
  if (auto h = specified_content_height(child, flow.containing_height))
    height = *h;
  else if (child.style().aspect_ratio)
    height = content_height_from_width(child, used.content_width);
  else
    height = calculate_content_height(child, used.content_width);
  return clamp_content_height(child, height, flow.containing_height) + vertical_box_extra(child);
}

BlockFormattingContext::BesideFloats BlockFormattingContext::avoid_floats(const Box& child, CSSPixels y,
                                                                          const Flow& flow) {
  const auto& s = child.style();
  auto& used = state_.get_mutable(child);
  const FloatFrame frame = float_frame();
  const CSSPixels left = frame.origin.x;
  const CSSPixels right = left + flow.containing_width;
  const CSSPixels full_width = used.content_width;
  const CSSPixels extra = horizontal_box_extra(child);
  const bool auto_width = s.width.is_auto() && !s.aspect_ratio && !child.is_replaced();
  const CSSPixels margin_left = s.margin.left.is_auto() ? 0 : used.margin.left;
  const CSSPixels margin_right = s.margin.right.is_auto() ? 0 : used.margin.right;
  const CSSPixels table_min_width = auto_width && s.is_table() ? calculate_min_content_width(child) : 0;
  while (true) {
    used.content_width = full_width;
    CSSPixels height = border_box_height_at_width(child, flow);
    FloatArea::Band band = frame.area->band(frame.origin.y + y, height, left, right);
    if (band.left <= left && band.right >= right) return {y, std::nullopt};
    // A margin on a float's side is spent getting clear of it; the far one still counts.
    CSSPixels start = band.left > left ? std::max(band.left, left + margin_left) : left + margin_left;
    CSSPixels end = band.right < right ? std::min(band.right, right - margin_right) : right - margin_right;
    if (auto_width) {
      CSSPixels room = std::max<CSSPixels>(0, end - start - extra);
      // A table is never narrower than its content allows (17.5.2), so one that can't fit goes down.
      if (s.is_table()) room = std::max(room, table_min_width);
      used.content_width = clamp_content_width(child, room, flow.containing_width);
      height = border_box_height_at_width(child, flow);
    }
    CSSPixels border_width = used.content_width + extra;
    // A negative margin needs as much room as it takes back.
    bool fits = start - std::min<CSSPixels>(0, margin_left) <= band.right &&
                end + std::min<CSSPixels>(0, margin_right) >= band.left &&
                start + border_width <= band.right &&
                !frame.area->intrudes(frame.origin.y + y, height, start, start + border_width);
    if (fits) {
      CSSPixels x = s.direction == Direction::Rtl && !auto_width ? end - border_width : start;
      return {y, x - left};
    }
    auto next = frame.area->next_bottom_below(frame.origin.y + y, height);
    if (!next) {
      used.content_width = full_width;
      return {y, std::nullopt};
    }
    y = *next - frame.origin.y;
  }
}

void BlockFormattingContext::layout_float(const Box& child, const Flow& flow) {
  const auto& s = child.style();
  auto& used = state_.get_mutable(child);
  // 10.3.5 Floating, non-replaced elements: an automatic width shrinks to fit.
  CSSPixels room = flow.containing_width - used.margin.left - used.margin.right - horizontal_box_extra(child);
  std::optional<CSSPixels> width = specified_content_width(child, flow.containing_width);
  if (auto keyword = intrinsic_keyword_width(child, room)) width = keyword;
  if (!width && s.aspect_ratio) {
    if (auto h = specified_content_height(child, flow.containing_height))
      width = content_width_from_height(child, *h);
  }
  if (!width) width = calculate_fit_content_width(child, AvailableSize::definite(room));
  used.content_width = clamp_content_width(child, *width, flow.containing_width);
  used.has_definite_width = true;
  auto height = specified_content_height(child, flow.containing_height);
  if (!height && s.aspect_ratio) height = content_height_from_width(child, used.content_width);
  layout_at_content_width(child, height, flow.containing_height);

  auto& after = state_.get_mutable(child);
  // Rule 4 and the margins so far: no higher than where the next in-flow box would start.
  CSSPixels top = flow.top_with(flow.pending);
  if (auto edge = clearance_edge(s.clear)) top = std::max(top, *edge);
  FloatFrame frame = float_frame();
  Point at = frame.area->place(s.float_side, {after.margin_box_width(), after.margin_box_height()},
                               frame.origin.y + top, frame.origin.x, frame.origin.x + flow.containing_width);
  after.offset = {flow.origin_x + at.x - frame.origin.x + after.margin.left,
                  flow.origin_y + at.y - frame.origin.y + after.margin.top};
  apply_relative_offset(child, after, flow.containing_width, flow.containing_height);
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
  for (const auto& child : children()) {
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
