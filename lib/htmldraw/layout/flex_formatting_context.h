// Flex formatting context: the flex layout algorithm of CSS Flexible Box Layout Level 1, §9, step by step.
#pragma once

#include <optional>
#include <vector>

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {

class FlexFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  CSSPixels automatic_content_width() const override { return automatic_width_; }
  CSSPixels automatic_content_height() const override { return automatic_height_; }

 private:
  // Sizes are content-box sizes unless named outer (margin box).
  struct FlexItem {
    const Box* box = nullptr;
    CSSPixels flex_base_size = 0;
    CSSPixels hypothetical_main_size = 0;
    CSSPixels target_main_size = 0;
    CSSPixels main_size = 0;
    CSSPixels min_main = 0;
    CSSPixels max_main = kInfinity;
    bool frozen = false;
    CSSPixels main_box_extra = 0;   // padding + border along the main axis
    CSSPixels cross_box_extra = 0;  // padding + border along the cross axis
    CSSPixels margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
    bool margin_main_start_auto = false, margin_main_end_auto = false;
    bool margin_cross_start_auto = false, margin_cross_end_auto = false;
    CSSPixels hypothetical_cross_size = 0;
    CSSPixels cross_size = 0;
    bool definite_flex_basis = false;  // the base size came from a definite basis, not the content
    CSSPixels main_position = 0;       // margin-box start from the content box's main-start edge
    CSSPixels cross_position = 0;      // margin-box start from the line's cross-start edge
    // From the margin box's cross-start edge, for an item that takes part in baseline alignment.
    std::optional<CSSPixels> baseline;

    CSSPixels outer_hypothetical_main_size() const {
      return hypothetical_main_size + main_box_extra + margin_main_start + margin_main_end;
    }
    CSSPixels outer_main_size() const {
      return main_size + main_box_extra + margin_main_start + margin_main_end;
    }
    CSSPixels outer_flex_base_size() const {
      return flex_base_size + main_box_extra + margin_main_start + margin_main_end;
    }
    CSSPixels outer_target_main_size() const {
      return target_main_size + main_box_extra + margin_main_start + margin_main_end;
    }
    CSSPixels outer_hypothetical_cross_size() const {
      return hypothetical_cross_size + cross_box_extra + margin_cross_start + margin_cross_end;
    }
    CSSPixels outer_cross_size() const {
      return cross_size + cross_box_extra + margin_cross_start + margin_cross_end;
    }
  };

  struct FlexLine {
    std::vector<FlexItem*> items;
    CSSPixels cross_size = 0;
    CSSPixels cross_position = 0;
  };

  bool is_row() const;
  bool is_main_reversed() const;
  bool is_wrap_reversed() const;
  bool is_physical_main_reversed() const;
  bool is_physical_cross_reversed() const;
  AlignItems resolve_self_alignment(AlignItems align, const Box& item) const;
  bool is_single_line() const;
  CSSPixels main_gap() const;
  CSSPixels cross_gap() const;
  AlignItems used_align_self(const FlexItem& item) const;

  // 9.1 Initial Setup: the in-flow children in order-modified document order.
  void generate_anonymous_flex_items();
  // 9.2.2 Determine the available main and cross space for the flex items.
  void determine_available_space(const AvailableSpace& available_space);
  // 9.2.3 Determine the flex base size and hypothetical main size of each item.
  void determine_flex_base_size_and_hypothetical_main_size(FlexItem& item);
  // 4.5 Automatic Minimum Size of Flex Items.
  CSSPixels automatic_minimum_size(const FlexItem& item);
  // 9.8.1 The item's content-box cross size when it is definite before the lines are sized.
  std::optional<CSSPixels> definite_cross_size(const FlexItem& item);
  bool is_stretched(const FlexItem& item) const;
  // The content-box width an item takes in a column container before it is stretched.
  CSSPixels item_cross_width_for_column(const FlexItem& item);
  // The content-box main size the item's content asks for, under a sizing keyword (max-content for
  // `content`).
  CSSPixels content_main_size(const FlexItem& item, Length::Kind keyword);
  // 9.2.4 Determine the main size of the flex container.
  void determine_main_size_of_flex_container();
  // 9.3.5 Collect flex items into flex lines.
  void collect_flex_items_into_flex_lines();
  // 9.3.6 / 9.7 Resolve the flexible lengths of all the flex items.
  void resolve_flexible_lengths(FlexLine& line);
  // 9.4.7 Determine the hypothetical cross size of each item.
  void determine_hypothetical_cross_size(FlexItem& item);
  // 9.4.8 Calculate the cross size of each flex line.
  void calculate_cross_size_of_each_flex_line();
  // 9.4.9 Handle 'align-content: stretch'.
  void handle_align_content_stretch();
  // 9.4.11 Determine the used cross size of each flex item.
  void determine_used_cross_size(FlexItem& item, const FlexLine& line);
  // 9.5.12 Distribute any remaining free space (auto margins, then justify-content).
  void distribute_remaining_free_space(FlexLine& line);
  // 9.6.13 Resolve cross-axis auto margins, 9.6.14 Align all flex items along the cross axis.
  void align_items_along_cross_axis(FlexLine& line);
  // 9.6.15 Determine the flex container's used cross size.
  void determine_flex_container_used_cross_size();
  // 9.6.16 Align all flex lines per align-content.
  void align_all_flex_lines();
  // 8.5 The item the container's first baseline comes from.
  const FlexItem* container_baseline_item() const;
  // Lays out each item's content at its final size and converts logical positions to offsets.
  void layout_items_and_set_offsets();
  // 9.9 Intrinsic Sizes: the container's min-/max-content width.
  CSSPixels calculate_intrinsic_width(bool min_content);
  struct Contribution {
    CSSPixels unclamped = 0;  // before the flex basis bounds it
    CSSPixels clamped = 0;
  };
  // 9.9.3 An item's outer width contribution.
  Contribution width_contribution(const Box& box, bool min_content);
  // A multi-line column with a bounded height: the widths of the lines it breaks into; nothing when its
  // height is unbounded.
  std::optional<CSSPixels> multi_line_column_width(const std::vector<const Box*>& boxes, bool min_content);

  StaticPosition static_position_of(const Box& child) override;

  std::vector<FlexItem> items_;
  std::vector<FlexLine> lines_;
  std::optional<CSSPixels> available_main_;  // the container's inner main size when known
  std::optional<CSSPixels> available_cross_;
  std::optional<CSSPixels> containing_width_;   // percentage basis for the items' widths and margins
  std::optional<CSSPixels> containing_height_;  // for their heights
  CSSPixels container_main_size_ = 0;
  CSSPixels container_cross_size_ = 0;
  CSSPixels unclamped_main_size_ = 0;
  CSSPixels unclamped_cross_size_ = 0;
  CSSPixels single_line_content_cross_size_ = 0;
  CSSPixels automatic_width_ = 0;
  CSSPixels automatic_height_ = 0;
};

}  // namespace htmldraw::layout
