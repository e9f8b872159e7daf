// Absolutely positioned boxes (CSS 2 §10.1, §10.3.7, §10.6.4; CSS Positioned Layout 3): which box is each
// one's containing block, where it would have been in flow, and the equations that size and place it there.
#include <algorithm>

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {

namespace {

bool is_element(const Box& box) { return box.kind() == Box::Kind::Element; }

bool is_inline_box(const Box& box) {
  return is_element(box) && box.style().display == Display::Inline && !box.is_atomic_inline();
}

// Border box top-left of `box` relative to the canvas, by the offsets written so far. Offsets above a box
// may still change; differences between two boxes under the same ancestor don't.
Point canvas_position(const LayoutState& state, const Box& box) {
  Point p;
  for (const Box* b = &box; b; b = b->parent()) {
    const auto& used = state.get(*b);
    p.x += used.offset.x;
    p.y += used.offset.y;
  }
  return p;
}

// The padding box, less the scrollbars that sit inside the padding edge, in the box's border-box px.
Rect padding_box_of(const Box& box, const UsedValues& used) {
  CSSPixels left_bar = box.style().direction == Direction::Rtl ? used.vertical_scrollbar : 0;
  return {used.border.left + left_bar, used.border.top,
          std::max<CSSPixels>(
              0, used.content_width + used.padding.left + used.padding.right - used.vertical_scrollbar),
          std::max<CSSPixels>(
              0, used.content_height + used.padding.top + used.padding.bottom - used.horizontal_scrollbar)};
}

}  // namespace

bool establishes_absolute_containing_block(const Box& box) {
  return is_element(box) && (box.style().is_positioned() || box.style().contains_fixed_descendants);
}

bool establishes_fixed_containing_block(const Box& box) {
  return is_element(box) && box.style().contains_fixed_descendants;
}

StaticPosition FormattingContext::static_position_of(const Box&) {
  const auto& used = state_.get(root_);
  bool rtl = root_.style().direction == Direction::Rtl;
  return {&root_,
          {used.content_offset_x(), used.content_offset_y()},
          {used.content_width, 0},
          {rtl ? 1.0 : 0.0, 0}};
}

Rect FormattingContext::absolute_containing_block(const Box&, const Rect& padding_box) { return padding_box; }

void FormattingContext::record_static_positions() {
  for (const auto& child : root_.children()) {
    if (child->is_out_of_flow()) state_.set_static_position(*child, static_position_of(*child));
  }
}

void FormattingContext::layout_absolutely_positioned_children() {
  record_static_positions();
  if (!establishes_absolute_containing_block(root_)) return;
  layout_absolute_descendants(&root_, root_, padding_box_of(root_, state_.get(root_)), true,
                              establishes_fixed_containing_block(root_));
}

// 10.1 Definition of "containing block": the nearest positioned ancestor's padding box for absolute boxes,
// the viewport for fixed ones (unless a transformed or filtered ancestor holds them).
void FormattingContext::layout_absolute_descendants(const Box* holder, const Box& start, const Rect& block,
                                                    bool absolute, bool fixed) {
  struct Visit {
    const Box* box;
    bool absolute;  // absolute boxes here belong to holder
    bool fixed;
  };
  std::vector<const Box*> found;
  std::vector<const Box*> inline_holders;  // positioned inline boxes: no formatting context of their own
  std::vector<Visit> pending;
  auto push_children = [&](const Box& box, bool a, bool f) {
    if (!a && !f) return;
    const auto& children = box.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({it->get(), a, f});
  };
  push_children(start, absolute, fixed);
  while (!pending.empty()) {
    Visit v = pending.back();
    pending.pop_back();
    const Box& box = *v.box;
    if (!is_element(box) && box.kind() != Box::Kind::Anonymous) continue;
    bool holds_fixed = establishes_fixed_containing_block(box);
    if (box.is_out_of_flow()) {
      if (box.style().position == Position::Fixed ? v.fixed : v.absolute) found.push_back(&box);
      // Its own absolute descendants are its business; fixed ones may still be holder's.
      push_children(box, false, v.fixed && !holds_fixed);
      continue;
    }
    bool holds_absolute = establishes_absolute_containing_block(box);
    if (holds_absolute && v.absolute && is_inline_box(box)) inline_holders.push_back(&box);
    push_children(box, v.absolute && !holds_absolute, v.fixed && !holds_fixed);
  }
  // Document order, so a box is placed before the boxes inside it that it doesn't hold.
  for (const Box* box : found) {
    bool own_child = holder == &root_ && box->parent() == &root_;
    layout_absolute_box(*box, holder, own_child ? absolute_containing_block(*box, block) : block);
  }
  for (const Box* inline_holder : inline_holders) {
    layout_absolute_descendants(inline_holder, *inline_holder,
                                padding_box_of(*inline_holder, state_.get(*inline_holder)), true,
                                establishes_fixed_containing_block(*inline_holder));
  }
}

void FormattingContext::layout_absolute_box(const Box& child, const Box* holder, const Rect& block) {
  Point holder_origin = holder ? canvas_position(state_, *holder) : Point{};
  auto in_holder = [&](const Box& box) {
    Point p = canvas_position(state_, box);
    return Point{p.x - holder_origin.x, p.y - holder_origin.y};
  };
  const auto& s = child.style();
  CSSPixels cb_width = block.width;
  CSSPixels cb_height = block.height;
  resolve_box_model(child, cb_width);
  auto& used = state_.get_mutable(child);
  used.offset = {};
  auto left = s.inset.left.resolve(cb_width);
  auto right = s.inset.right.resolve(cb_width);
  auto top = s.inset.top.resolve(cb_height);
  auto bottom = s.inset.bottom.resolve(cb_height);
  CSSPixels margins_x = used.margin.left + used.margin.right;
  CSSPixels margins_y = used.margin.top + used.margin.bottom;
  bool rtl = child.parent() && child.parent()->style().direction == Direction::Rtl;

  // The static position, in the holder's px, for a margin box of the given size.
  StaticPosition fallback;
  if (const Box* parent = child.parent()) {
    const auto& parent_used = state_.get(*parent);
    fallback = {parent,
                {parent_used.content_offset_x(), parent_used.content_offset_y()},
                {parent_used.content_width, 0},
                {rtl ? 1.0 : 0.0, 0}};
  }
  const StaticPosition* recorded = state_.static_position(child);
  const StaticPosition& sp = recorded ? *recorded : fallback;
  Point sp_base = sp.container ? in_holder(*sp.container) : Point{};
  auto aligned = [](CSSPixels align, CSSPixels overflow_align, CSSPixels free) {
    return (free < 0 && overflow_align >= 0 ? overflow_align : align) * free;
  };
  auto static_x = [&](CSSPixels margin_box_width) {
    return sp_base.x + sp.origin.x +
           aligned(sp.align.x, sp.overflow_align.x, sp.space.width - margin_box_width);
  };
  auto static_y = [&](CSSPixels margin_box_height) {
    return sp_base.y + sp.origin.y +
           aligned(sp.align.y, sp.overflow_align.y, sp.space.height - margin_box_height);
  };
  // The inline-start inset used when both are auto: from the static position, which only depends on the size
  // when the box is aligned away from the start.
  std::optional<CSSPixels> static_left;
  if (!left && !right && !rtl && sp.align.x == 0) static_left = static_x(0) - block.x;

  // Widths: the room the insets leave, or shrink-to-fit within it.
  CSSPixels room_x = cb_width - left.value_or(static_left.value_or(0)) - right.value_or(0) - margins_x -
                     horizontal_box_extra(child);
  std::optional<CSSPixels> width = s.width.kind == Length::Kind::Stretch
                                       ? std::max<CSSPixels>(0, room_x)
                                       : specified_content_width(child, cb_width);
  if (auto keyword = intrinsic_keyword_width(child, room_x)) width = keyword;
  std::optional<CSSPixels> height;
  if (s.height.kind == Length::Kind::Stretch) {
    height = std::max<CSSPixels>(
        0, cb_height - top.value_or(0) - bottom.value_or(0) - margins_y - vertical_box_extra(child));
  } else {
    height = specified_content_height(child, cb_height);
  }
  bool height_from_insets = !height && top && bottom;
  if (!width && left && right) width = std::max<CSSPixels>(0, room_x);
  // A preferred aspect ratio gives the automatic size from the other axis, before the insets do.
  if (s.aspect_ratio && !width && (height || height_from_insets)) {
    CSSPixels h =
        height ? *height
               : std::max<CSSPixels>(0, cb_height - *top - *bottom - margins_y - vertical_box_extra(child));
    width = content_width_from_height(child, h);
  }
  if (!width) width = calculate_fit_content_width(child, AvailableSize::definite(room_x));
  used.content_width = clamp_content_width(child, *width, cb_width);
  used.has_definite_width = true;
  if (!height && s.aspect_ratio) {
    height = content_height_from_width(child, used.content_width);
  } else if (!height && height_from_insets) {
    height = std::max<CSSPixels>(0, cb_height - *top - *bottom - margins_y - vertical_box_extra(child));
  }
  layout_at_content_width(child, height, cb_height);
  auto& after = state_.get_mutable(child);

  // Auto margins share what the insets and the size leave over; horizontally never below zero at the start.
  if (left && right && (s.margin.left.is_auto() || s.margin.right.is_auto())) {
    CSSPixels rest =
        cb_width - *left - *right - after.border_box_width() - after.margin.left - after.margin.right;
    if (s.margin.left.is_auto() && s.margin.right.is_auto()) {
      if (rest >= 0) {
        after.margin.left = after.margin.right = rest / 2;
      } else {
        after.margin.left = rtl ? rest : 0;
        after.margin.right = rtl ? 0 : rest;
      }
    } else if (s.margin.left.is_auto()) {
      after.margin.left = rest;
    } else {
      after.margin.right = rest;
    }
  }
  if (top && bottom && (s.margin.top.is_auto() || s.margin.bottom.is_auto())) {
    CSSPixels rest =
        cb_height - *top - *bottom - after.border_box_height() - after.margin.top - after.margin.bottom;
    if (s.margin.top.is_auto() && s.margin.bottom.is_auto()) {
      after.margin.top = after.margin.bottom = rest / 2;
    } else if (s.margin.top.is_auto()) {
      after.margin.top = rest;
    } else {
      after.margin.bottom = rest;
    }
  }

  // Over-constrained: the end inset is ignored (the start one in right-to-left).
  Point position;
  if (left && (!right || !rtl)) {
    position.x = block.x + *left + after.margin.left;
  } else if (right) {
    position.x = block.x + cb_width - *right - after.margin.right - after.border_box_width();
  } else {
    position.x = static_x(after.margin_box_width()) + after.margin.left;
  }
  if (top) {
    position.y = block.y + *top + after.margin.top;
  } else if (bottom) {
    position.y = block.y + cb_height - *bottom - after.margin.bottom - after.border_box_height();
  } else {
    position.y = static_y(after.margin_box_height()) + after.margin.top;
  }
  // Offsets are kept from the box tree parent, whatever the containing block.
  Point parent_origin = child.parent() ? in_holder(*child.parent()) : Point{};
  after.offset = {position.x - parent_origin.x, position.y - parent_origin.y};
}

}  // namespace htmldraw::layout
