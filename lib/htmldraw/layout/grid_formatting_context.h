// Grid formatting context: CSS Grid Layout's placement and track sizing algorithms, step by step. The
// placement steps live in grid_placement.cpp, the track sizing steps in grid_track_sizing.cpp.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "htmldraw/layout/formatting_context.h"
#include "htmldraw/layout/grid_style.h"

namespace htmldraw::layout {

class GridFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  CSSPixels automatic_content_width() const override { return automatic_width_; }
  CSSPixels automatic_content_height() const override { return automatic_height_; }

 private:
  // Index into per-axis arrays: columns run along the inline axis (x), rows along the block axis (y).
  enum Axis { kColumns = 0, kRows = 1 };

  struct Track {
    GridBreadth min, max;  // percentages already resolved, or made auto where they can't be
    std::optional<CSSPixels> fit_content_limit;
    CSSPixels base_size = 0;
    CSSPixels growth_limit = 0;
    bool infinitely_growable = false;
    CSSPixels planned_increase = 0;
    CSSPixels item_incurred_increase = 0;
    bool collapsed = false;      // an empty auto-fit repetition
    CSSPixels position = 0;      // start edge from the content box, after content alignment
    bool from_auto_fit = false;  // one of the repeated tracks of an auto-fit list
  };

  struct GridItem {
    const Box* box = nullptr;
    // The grid area as track indices (implicit tracks before the explicit grid included), end exclusive.
    std::array<int, 2> start{0, 0};
    std::array<int, 2> end{1, 1};
    std::array<CSSPixels, 2> margin_start{0, 0}, margin_end{0, 0};
    std::array<bool, 2> margin_start_auto{false, false}, margin_end_auto{false, false};
    std::array<CSSPixels, 2> box_extra{0, 0};  // padding + border
    CSSPixels used_width = 0;                  // content-box width in its area, once columns are sized
    std::optional<CSSPixels> baseline;         // from the margin box's top, for baseline alignment in rows
    // A percentage height resolved against its rows once they are sized: its widths are then measured at
    // that height.
    std::optional<CSSPixels> known_height;
    CSSPixels baseline_shim = 0;  // space above it that lines its baseline up with its row's
    int span(Axis a) const { return end[a] - start[a]; }
    CSSPixels margins(Axis a) const { return margin_start[a] + margin_end[a]; }
  };

  // An item's placement along one axis before auto-placement: a definite start, or only a span.
  struct AxisPlacement {
    bool definite = false;
    int start = 0;  // line index relative to the explicit grid's first line (may be negative)
    int span = 1;
  };

  enum class Contribution { Minimum, MinContent, MaxContent, LimitedMinContent, LimitedMaxContent };

  // --- set-up (grid_formatting_context.cpp)
  CSSPixels gap(Axis axis) const;
  bool has_percent_tracks(Axis axis) const;
  void collect_grid_items();
  // 12.1 step 2: the rows, from the items' widths in the columns.
  void resolve_rows();
  // 12.1 step 3: whether an item's percentage height resolves against rows of a known size, and then
  // whether those heights changed the items' widths.
  bool items_take_height_from_rows();
  bool take_heights_from_rows();
  // An item's min- or max-content width, at its known height when it has one.
  CSSPixels item_content_width(const GridItem& item, bool min_content);
  // 7.2.3.2 Repeat-to-fill: auto-fill and auto-fit repetitions.
  int compute_auto_repeat_count(Axis axis) const;
  // 7.1 The Explicit Grid: the explicit tracks and the names of their lines.
  void resolve_explicit_grid(Axis axis);
  // 7.5 The Implicit Grid: explicit and implicit tracks with their sizing functions.
  void build_tracks(Axis axis);
  // 7.2.3.2: "empty repeated tracks are collapsed" for auto-fit.
  void collapse_empty_auto_fit_tracks(Axis axis);

  // --- placement (grid_placement.cpp)
  // 8.3.1 Grid Placement Conflict Handling and line resolution of one axis of one item.
  AxisPlacement resolve_axis_placement(const Box& box, Axis axis) const;
  int resolve_line(Axis axis, const GridLine& line, bool is_start) const;
  int find_named_line(Axis axis, const std::string& name, int nth, int from, bool forward) const;
  // 8.5 Grid Item Placement Algorithm.
  void run_grid_item_placement_algorithm();

  // --- track sizing (grid_track_sizing.cpp)
  // 12.3 Track Sizing Algorithm.
  void run_track_sizing_algorithm(Axis axis, const AvailableSize& available);
  // 12.4 Initialize Track Sizes.
  void initialize_track_sizes(Axis axis);
  // 12.5 Resolve Intrinsic Track Sizes.
  void resolve_intrinsic_track_sizes(Axis axis, const AvailableSize& available);
  // 12.5 step 2: Size tracks to fit non-spanning items.
  void size_tracks_to_fit_non_spanning_items(Axis axis, const AvailableSize& available);
  // 12.5 steps 3 and 4: Increase sizes to accommodate spanning items.
  void increase_sizes_to_accommodate_spanning_items(Axis axis, const AvailableSize& available,
                                                    const std::vector<GridItem*>& items, bool flexible);
  // 12.5.1 Distributing Extra Space Across Spanned Tracks.
  enum class Affected { BaseSize, GrowthLimit };
  enum class Beyond { IntrinsicMax, MaxContentMax, All };
  template <class Filter>
  void distribute_extra_space_across_spanned_tracks(Axis axis, const std::vector<GridItem*>& items,
                                                    Contribution contribution, Filter&& affected_track,
                                                    Affected affected, Beyond beyond, bool by_flex_factor);
  // 12.6 Maximize Tracks.
  void maximize_tracks(Axis axis, const AvailableSize& available);
  // 12.7 Expand Flexible Tracks.
  void expand_flexible_tracks(Axis axis, const AvailableSize& available);
  // 12.7.1 Find the Size of an fr. The fr size is kept in floating point: only the track sizes made from it
  // go into the unit.
  double find_the_size_of_an_fr(Axis axis, int first, int last, CSSPixels space_to_fill) const;
  // 12.8 Stretch auto Tracks.
  void stretch_auto_tracks(Axis axis, const AvailableSize& available);

  // 6.6 Automatic Minimum Size of Grid Items, and the contributions of 12.5.
  CSSPixels contribution(const GridItem& item, Axis axis, Contribution kind);
  CSSPixels unshimmed_contribution(const GridItem& item, Axis axis, Contribution kind);
  CSSPixels content_contribution(const GridItem& item, Axis axis, bool min_content);
  CSSPixels minimum_contribution(const GridItem& item, Axis axis);
  CSSPixels spanned_size(const GridItem& item, Axis axis, bool use_growth_limits) const;
  CSSPixels gaps_within(Axis axis, int first, int last) const;
  CSSPixels total_size(Axis axis) const;

  // --- alignment and item layout (grid_formatting_context.cpp)
  // 12.5 step 1: "Shim baseline-aligned items so their intrinsic size contributions reflect their baseline
  // alignment."
  void shim_baseline_aligned_items();
  CSSPixels item_height_in_area(const GridItem& item, std::optional<CSSPixels> area_height);
  // 10.5 Aligning the Grid: the justify-content and align-content properties.
  void align_tracks(Axis axis, CSSPixels container_size);
  // The width an item takes in its column area (it fixes the height its content asks for).
  CSSPixels item_width_in_area(const GridItem& item, CSSPixels area_width);
  // 10.3 / 10.4 Row-axis and column-axis self-alignment, then each item's own layout.
  void layout_grid_items();
  CSSPixels area_size(const GridItem& item, Axis axis) const;
  AlignItems used_self_alignment(const GridItem& item, Axis axis) const;
  bool self_alignment_is_safe(const GridItem& item, Axis axis) const;
  // Where self-alignment puts an item in `free` space past its margin box, from the axis's start.
  CSSPixels alignment_shift(const GridItem& item, Axis axis, CSSPixels free) const;
  bool stretches(const GridItem& item, Axis axis) const;
  // 9.1 With a Grid Container as Containing Block: the grid area an absolutely positioned child's
  // placement names, its auto (or missing) lines being the padding edges.
  // The child's grid area when its placement names lines, else the padding box.
  Rect absolute_containing_block(const Box& child, const Rect& padding_box) override;
  Rect grid_area_of(const Box& child);
  // 9.2 Absolutely-Positioned Grid Items: the static position is the start of that containing block,
  // aligned by the child's self-alignment.
  // As if it were the sole item of its area, aligned by its own self-alignment.
  StaticPosition static_position_of(const Box& child) override;

  std::vector<GridItem> items_;
  std::array<std::vector<Track>, 2> tracks_;
  // Explicit grid per axis: its track sizes, the names of its lines, and the implicit tracks before it.
  std::array<std::vector<GridTrackSize>, 2> explicit_tracks_;
  std::array<std::vector<GridLineNames>, 2> explicit_line_names_;
  std::array<int, 2> auto_repeat_first_{0, 0}, auto_repeat_end_{0, 0};  // explicit track indices
  std::array<int, 2> implicit_before_{0, 0};
  std::array<std::optional<CSSPixels>, 2> content_size_;   // the container's content size, when definite
  std::array<std::optional<CSSPixels>, 2> percent_basis_;  // what percentage tracks resolve against
  std::array<std::optional<CSSPixels>, 2> max_size_, min_size_;
  std::array<CSSPixels, 2> gap_{0, 0};
  bool sizing_intrinsic_width_ = false;
  CSSPixels automatic_width_ = 0;
  CSSPixels automatic_height_ = 0;
};

}  // namespace htmldraw::layout
