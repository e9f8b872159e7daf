// Block formatting context (CSS 2 §9.4.1, §10.3.3, §10.6.3): block-level boxes stacked top to bottom with
// collapsing vertical margins.
#pragma once

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {

// Adjoining margins combine into the largest positive one plus the most negative one.
class CollapsibleMargins {
 public:
  void add(CSSPixels margin) {
    if (margin > 0) positive_ = std::max(positive_, margin);
    if (margin < 0) negative_ = std::min(negative_, margin);
  }
  void add(const CollapsibleMargins& other) {
    add(other.positive_);
    add(other.negative_);
  }
  CSSPixels value() const { return positive_ + negative_; }

 private:
  CSSPixels positive_ = 0;
  CSSPixels negative_ = 0;
};

class BlockFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  CSSPixels automatic_content_width() const override { return content_width_; }
  CSSPixels automatic_content_height() const override { return content_height_; }

  // Margins of the first/last children that collapse through the root's own top/bottom edge, so the parent
  // combines them with the root's margins; and whether the root's top and bottom margins meet through it.
  const CollapsibleMargins& top_margins_through_root() const { return top_through_; }
  const CollapsibleMargins& bottom_margins_through_root() const { return bottom_through_; }
  bool collapses_through() const { return collapses_through_; }

 private:
  // 10.3.3 Block-level, non-replaced elements in normal flow: width and horizontal margins.
  void compute_width(const Box& child, CSSPixels containing_width);
  // 10.6.3 Block-level non-replaced elements in normal flow: the height from the content.
  void layout_block_level_children(const AvailableSpace& available_space);
  // The widest margin box a child asks for when the root is sized under min-content or max-content.
  void compute_intrinsic_width(const AvailableSpace& available_space);
  void align_content_in_definite_height(std::optional<CSSPixels> height);
  bool margins_collapse_with_children_at_top() const;
  bool margins_collapse_with_children_at_bottom(CSSPixels content_height) const;

  StaticPosition static_position_of(const Box& child) override;
  CSSPixels horizontal_position(const UsedValues& used, CSSPixels containing_width, CSSPixels origin_x) const;

  std::unordered_map<const Box*, CSSPixels> static_y_;  // where out-of-flow children would have been
  CSSPixels content_width_ = 0;
  CSSPixels content_height_ = 0;
  CollapsibleMargins top_through_;
  CollapsibleMargins bottom_through_;
  bool collapses_through_ = false;
};

// position: relative moves the box from where its formatting context put it.
void apply_relative_offset(const Box& box, UsedValues& used, std::optional<CSSPixels> containing_width,
                           std::optional<CSSPixels> containing_height);

}  // namespace htmldraw::layout
