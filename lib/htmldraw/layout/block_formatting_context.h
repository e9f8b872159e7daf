// Block formatting context (CSS 2 §9.4.1, §10.3.3, §10.6.3): block-level boxes stacked top to bottom with
// collapsing vertical margins.
#pragma once

#include <span>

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
  void take_part_in(const FloatFrame& floats) override { outer_floats_ = floats; }
  CSSPixels automatic_content_width() const override { return content_width_; }
  CSSPixels automatic_content_height() const override { return content_height_; }

  // Margins of the first/last children that collapse through the root's own top/bottom edge, so the parent
  // combines them with the root's margins; and whether the root's top and bottom margins meet through it.
  // Lays out only the root's children [first, last), from the top of its content box: one run of a
  // multi-column container's content between its spanners.
  void restrict_to_children(std::size_t first, std::size_t last) { children_range_ = {first, last}; }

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

  // Where the next block-level box goes: the bottom of the last one placed and the margins after it.
  struct Flow {
    CSSPixels containing_width = 0;
    std::optional<CSSPixels> containing_height;
    CSSPixels origin_x = 0, origin_y = 0;  // the root's content box in its border box
    bool top_passes_up = false;
    CSSPixels cursor_y = 0;  // bottom border edge of the last placed child, in the root's content box
    CollapsibleMargins pending;
    bool placed_any = false;
    // The top of a box whose top margins come to `margins`, before clearance.
    CSSPixels top_with(const CollapsibleMargins& margins) const {
      return (placed_any || !top_passes_up) ? cursor_y + margins.value() : 0;
    }
  };
  void layout_in_flow_child(const Box& child, Flow& flow);
  // 9.5.1 Positioning the float, and 10.3.5 (shrink-to-fit width) for its size.
  void layout_float(const Box& child, const Flow& flow);
  // Where a box that may not overlap floats (it establishes a formatting context) goes at or below `y`, and
  // its border box's left edge in the root's content box when the floats beside it moved or narrowed it.
  struct BesideFloats {
    CSSPixels y = 0;
    std::optional<CSSPixels> x;
  };
  BesideFloats avoid_floats(const Box& child, CSSPixels y, const Flow& flow);
  // The top margins of a box's first children, down as far as nothing parts them from its own.
  CollapsibleMargins leading_margins(const Box& box, CSSPixels containing_width) const;
  // The border-box height `child` gets at its current content width.
  CSSPixels border_box_height_at_width(const Box& child, const Flow& flow);
  // The bottom of the lowest float `clear` clears, in the root's content box.
  std::optional<CSSPixels> clearance_edge(Clear clear);
  FloatFrame float_frame() { return outer_floats_ ? *outer_floats_ : FloatFrame{&own_floats_, {0, 0}}; }
  bool margins_collapse_with_children_at_top() const;
  bool margins_collapse_with_children_at_bottom(CSSPixels content_height) const;

  StaticPosition static_position_of(const Box& child) override;
  CSSPixels horizontal_position(const UsedValues& used, CSSPixels containing_width, CSSPixels origin_x) const;

  // The root's children this context lays out: all of them unless restricted.
  std::span<const std::unique_ptr<Box>> children() const;

  std::optional<std::pair<std::size_t, std::size_t>> children_range_;
  std::unordered_map<const Box*, CSSPixels> static_y_;  // where out-of-flow children would have been
  std::optional<FloatFrame> outer_floats_;              // set when the root takes part in its parent's floats
  FloatArea own_floats_;                                // used when the root establishes the context
  std::optional<CSSPixels> first_baseline_, last_baseline_;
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
