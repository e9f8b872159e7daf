// The base of the formatting contexts: what each shares (box model resolution, intrinsic sizes, laying out
// a child's inside, absolutely positioned children) and the shared per-layout context with its caches.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "htmldraw/layout/box.h"
#include "htmldraw/layout/float_area.h"
#include "htmldraw/layout/geometry.h"
#include "htmldraw/layout/layout_state.h"
#include "htmldraw/layout/text_measurer.h"

namespace htmldraw::layout {

struct InlineContent;

// Lives for one layout of one tree; intrinsic sizes are cached here, since they don't depend on where the
// box is placed.
struct LayoutContext {
  explicit LayoutContext(TextMeasurer& measurer) : text(measurer) {}
  TextMeasurer& text;
  // Past this time layout stops descending (boxes keep what they had), so a page that takes too long
  // to lay out can't hold its caller; `expired` then says the result is incomplete.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool expired = false;
  bool past_deadline() {
    if (!expired && deadline && std::chrono::steady_clock::now() > *deadline) expired = true;
    return expired;
  }
  std::unordered_map<const Box*, CSSPixels> min_content_width_cache;
  std::unordered_map<const Box*, CSSPixels> max_content_width_cache;
  std::map<std::pair<const Box*, CSSPixels>, CSSPixels> content_height_cache;
  std::map<std::tuple<const Box*, CSSPixels, bool>, CSSPixels> content_width_at_height_cache;
  // Block boxes laid out again because the floats inside them were placed for another position.
  static constexpr int kFloatRelayouts = 64;
  int float_relayouts_left = kFloatRelayouts;
  // Keyed by box, content width and content height. Baseline alignment measures each item at its size
  // before it is laid out there; without this, nested baseline-aligned containers measure their whole
  // subtree once per level above them.
  std::map<std::tuple<const Box*, CSSPixels, CSSPixels>, CSSPixels> first_baseline_cache;
  // The inline content of each root of an inline formatting context, collected and cut once.
  std::unordered_map<const Box*, std::shared_ptr<const InlineContent>> inline_contents;
  // The metrics of a box's font, asked of the text stage once per font: every line asks for them, and a
  // page has many boxes but few fonts.
  const FontMetrics& font_metrics(const Box& box);

 private:
  struct FontHash {
    std::size_t operator()(const FontDescription& font) const;
  };
  std::unordered_map<FontDescription, FontMetrics, FontHash> font_metrics_;
  // The font asked for last: a text box asks for its parent's font, and lines ask for their boxes' in turn.
  const std::pair<const FontDescription, FontMetrics>* last_font_ = nullptr;
};

class FormattingContext {
 public:
  FormattingContext(LayoutContext& context, LayoutState& state, const Box& root)
      : context_(context), state_(state), root_(root) {}
  virtual ~FormattingContext() = default;
  FormattingContext(const FormattingContext&) = delete;
  FormattingContext& operator=(const FormattingContext&) = delete;

  // Lays out the root's content in the root's content box. The root's padding, border and margin are
  // already in the state; so is its content width and, when definite, its content height.
  virtual void run(const AvailableSpace& available_space) = 0;
  // A block container that doesn't establish a formatting context of its own places its floats among, and
  // flows its content around, those of the context it takes part in; called before run().
  virtual void take_part_in(const FloatFrame&) {}
  // The content size the root's content asked for, for a root whose size is automatic. After a run with an
  // intrinsic-sizing width this is the root's min- or max-content width.
  virtual CSSPixels automatic_content_width() const = 0;
  virtual CSSPixels automatic_content_height() const = 0;

  // The one who sized the root calls this once the root's inside is laid out: it records where the root's
  // out-of-flow children would have been, and, when the root is a containing block, lays out the absolutely
  // positioned boxes it holds (its descendants up to the next containing block) in its padding box.
  void layout_absolutely_positioned_children();

  // The formatting context a box establishes for its content.
  static std::unique_ptr<FormattingContext> create_for(LayoutContext& context, LayoutState& state,
                                                       const Box& box);

 protected:
  // Lays out `box`, whose content width is in the state, at `height` or else at the height its content asks
  // for (within its min/max heights, and with `through_ratio` those its aspect ratio carries over); then
  // its absolutely positioned children. `floats` are those the box's content takes part in, if any.
  std::unique_ptr<FormattingContext> layout_at_content_width(const Box& box, std::optional<CSSPixels> height,
                                                             std::optional<CSSPixels> containing_height,
                                                             bool through_ratio = true,
                                                             const FloatFrame* floats = nullptr);
  // Lays out the inside of `box`, whose content size the caller has put in the state.
  std::unique_ptr<FormattingContext> layout_inside(const Box& box, const AvailableSpace& space,
                                                   const FloatFrame* floats = nullptr);

  // Content-box intrinsic sizes of a box.
  CSSPixels calculate_min_content_width(const Box& box);
  CSSPixels calculate_max_content_width(const Box& box);
  CSSPixels calculate_fit_content_width(const Box& box, const AvailableSize& available);
  // The min- or max-content width of a box whose content box is `content_height` tall, for content whose
  // percentage heights resolve against it.
  CSSPixels calculate_content_width_at_height(const Box& box, bool min_content, CSSPixels content_height);
  // CSS Tables 3 §3.9.3: a table's automatic width fits its content within `room`; a width of its own
  // stands, and the caller keeps it at least the table's min-content width.
  std::optional<CSSPixels> table_width(const Box& table, std::optional<CSSPixels> width, CSSPixels room) {
    return width ? width : std::optional(calculate_fit_content_width(table, AvailableSize::definite(room)));
  }
  // CSS Sizing 3 §5.2.2 Compressible replaced elements: the content width a replaced box whose width or
  // max-width is a percentage contributes to a min-content size, its percentages resolved against zero.
  std::optional<CSSPixels> compressible_min_content_width(const Box& box) const;
  // The width a min-content, max-content or fit-content (within `room`) width asks for; nothing for others.
  std::optional<CSSPixels> intrinsic_keyword_width(const Box& box, CSSPixels room);
  // The automatic content height the box gets when its content box is `content_width` wide.
  CSSPixels calculate_content_height(const Box& box, CSSPixels content_width);
  // Where the first baseline of `box` is, from its border box's top, when it is laid out at this content
  // size; its border box's bottom when it has no baseline.
  CSSPixels calculate_first_baseline(const Box& box, CSSPixels content_width, CSSPixels content_height);

  // Padding, border and margins (auto margins as 0) against the containing block's width.
  void resolve_box_model(const Box& box, std::optional<CSSPixels> containing_width);
  // Scrollbars take room from the content box, never more than a border box of this size leaves them.
  void shrink_scrollbars_to(const Box& box, std::optional<CSSPixels> border_box_width,
                            std::optional<CSSPixels> border_box_height);
  // The box's width/height property as a content-box size, when it can be known now.
  std::optional<CSSPixels> specified_content_width(const Box& box,
                                                   std::optional<CSSPixels> containing_width) const;
  std::optional<CSSPixels> specified_content_height(const Box& box,
                                                    std::optional<CSSPixels> containing_height) const;
  // min/max-width and min/max-height as content-box sizes.
  // With `through_ratio`, an automatic size also keeps within the limits the aspect ratio carries over; a
  // stretched size keeps to the box's own.
  CSSPixels clamp_content_width(const Box& box, CSSPixels width, std::optional<CSSPixels> containing_width,
                                bool through_ratio = true) const;
  CSSPixels clamp_content_height(const Box& box, CSSPixels height, std::optional<CSSPixels> containing_height,
                                 bool through_ratio = true) const;
  // A min- or max- size as a content-box limit: a length or percentage resolved, or for a replaced box an
  // intrinsic keyword, which is its natural size on that axis (CSS Sizing 3 §5.1); nullopt for none.
  std::optional<CSSPixels> content_limit(const Box& box, const Length& limit, std::optional<CSSPixels> basis,
                                         bool horizontal) const;
  // A content-box length from a property value of this box (box-sizing aware), along one axis.
  CSSPixels to_content_width(const Box& box, CSSPixels property_value) const;
  CSSPixels to_content_height(const Box& box, CSSPixels property_value) const;
  // A content-box size of one axis carried to the other through the box's preferred aspect ratio, which
  // holds between the boxes its box-sizing names.
  CSSPixels content_width_from_height(const Box& box, CSSPixels content_height) const;
  CSSPixels content_height_from_width(const Box& box, CSSPixels content_width) const;
  // The automatic height of a box with a ratio, from its used content width; through_ratio is false when
  // its content made it taller, so the limits the ratio carries over don't bound it.
  struct RatioHeight {
    CSSPixels height = 0;
    bool through_ratio = true;
  };
  RatioHeight automatic_height_through_ratio(const Box& box, CSSPixels content_width,
                                             std::optional<CSSPixels> containing_height);
  // A size property value of one axis carried to the other, as a content-box size.
  CSSPixels width_from_height(const Box& box, CSSPixels height_property) const;
  CSSPixels height_from_width(const Box& box, CSSPixels width_property) const;
  // The other axis's min/max sizes carried through the preferred aspect ratio, as content-box limits on
  // this one. They bound an automatic size only: a box with a size of its own on this axis, a min/max of
  // its own or no ratio gets none.
  struct SizeLimits {
    CSSPixels min = 0;
    CSSPixels max = kInfinity;
  };
  SizeLimits transferred_width_limits(const Box& box) const;
  SizeLimits transferred_height_limits(const Box& box) const;
  CSSPixels horizontal_box_extra(const Box& box) const;  // padding + border, left and right
  CSSPixels vertical_box_extra(const Box& box) const;

  // Where an out-of-flow child would have been, relative to the root's border box.
  virtual StaticPosition static_position_of(const Box& child);
  // Stores static_position_of for each out-of-flow child in the state, for whoever lays it out later.
  virtual void record_static_positions();
  // Lays out the absolutely positioned boxes under `start` whose containing block is `holder` (nullptr for
  // the initial containing block) and whose containing block rect is `block`, in holder's border-box px.
  // `absolute` and `fixed` say whether boxes of each kind right under `start` belong to `holder`.
  void layout_absolute_descendants(const Box* holder, const Box& start, const Rect& block, bool absolute,
                                   bool fixed);
  // CSS 2 §10.3.7 and §10.6.4: size and place one absolutely positioned box in its containing block.
  void layout_absolute_box(const Box& box, const Box* holder, const Rect& block);
  // The containing block of an absolutely positioned child that the root holds, in the root's border-box
  // px: `padding_box` unless the root's layout says otherwise (a grid area).
  virtual Rect absolute_containing_block(const Box& child, const Rect& padding_box);

  LayoutContext& context_;
  LayoutState& state_;
  const Box& root_;
};

// Whether `box` keeps its content's margins, floats and baselines to itself: a block formatting context
// root, a flex or grid container or item, and the like (CSS 2 §9.4.1, §8.3.1).
bool establishes_independent_context(const Box& box);

// CSS Multi-column 1 §6.1: an in-flow block-level child of a multi-column container with column-span: all
// spans all its columns.
bool is_column_spanner(const Box& box);

// Whether `box` is the containing block of the absolutely positioned / fixed boxes inside it.
bool establishes_absolute_containing_block(const Box& box);
bool establishes_fixed_containing_block(const Box& box);

// Lays out a whole tree in a viewport the way the initial containing block holds the root element. A
// viewport width of max-content sizes the root to its max-content width.
void layout_tree(const Box& root, LayoutContext& context, LayoutState& state, const AvailableSpace& viewport);

}  // namespace htmldraw::layout
