// What every formatting context shares: box model resolution and intrinsic sizes.
#include "htmldraw/layout/formatting_context.h"

#include <algorithm>

#include "htmldraw/layout/block_formatting_context.h"
#include "htmldraw/layout/flex_formatting_context.h"
#include "htmldraw/layout/grid_formatting_context.h"
#include "htmldraw/layout/inline_formatting_context.h"
#include "htmldraw/layout/multicol_formatting_context.h"
#include "htmldraw/layout/replaced_formatting_context.h"
#include "htmldraw/layout/table_formatting_context.h"

namespace htmldraw::layout {

// Lays out a box tree by giving a box the formatting context that fits its style, and holds the
// sizing steps those contexts share. layout_tree starts at the viewport context, which sizes the
// root and hands it to layout_at_content_width; that goes through layout_inside, which creates the
// context and runs it. Used values live in the LayoutState, and resolve_box_model must fill a
// box's padding, border and scrollbars before sizes are converted between border box and content
// box. Intrinsic measurements run the same contexts on a throwaway state and keep their results in
// the LayoutContext's caches.
std::size_t LayoutContext::FontHash::operator()(const FontDescription& font) const {
  std::size_t h = std::hash<double>()(font.size);
  // The shifted copies of h make the result depend on order, so two family lists with the same
  // names in a different order normally hash apart.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  // Weight and slant share one number without clashing: weight 400 gives 800 upright and 801
  // italic.
  mix(static_cast<std::size_t>(font.weight) * 2 + font.italic);
  mix(std::hash<double>()(font.letter_spacing));
  // Just the number of features goes in, so fonts that differ in the features themselves get the
  // same hash and are told apart by the key comparison.
  mix(font.features.size());
  for (const auto& family : font.families) mix(std::hash<std::string>()(family));
  return h;
}

// Tries the font of the previous call first, then the map, and asks the text system for metrics
// when both miss. Neighbouring boxes often share a font, and the first check spares them hashing
// the description.
const FontMetrics& LayoutContext::font_metrics(const Box& box) {
  const FontDescription& font = box.style().font;
  if (last_font_ && last_font_->first == font) return last_font_->second;
  auto it = font_metrics_.find(font);
  if (it == font_metrics_.end()) it = font_metrics_.emplace(font, text.metrics(font)).first;
  // This points into the map itself, so entries must keep their address when others are added and
  // must not be erased while it is held.
  last_font_ = &*it;
  return it->second;
}

// The tests run from the most specific to the most general and the first match wins, so their
// order matters. A multi-column block container with inline children, for instance, must be caught
// before the inline test.
std::unique_ptr<FormattingContext> FormattingContext::create_for(LayoutContext& context, LayoutState& state,
                                                                 const Box& box) {
  if (box.is_replaced()) return std::make_unique<ReplacedFormattingContext>(context, state, box);
  if (box.is_flex_container()) return std::make_unique<FlexFormattingContext>(context, state, box);
  if (box.is_grid_container()) return std::make_unique<GridFormattingContext>(context, state, box);
  if (box.style().is_table()) return std::make_unique<TableFormattingContext>(context, state, box);
  if (box.style().multicol.is_multicol() && box.is_block_container())
    return std::make_unique<MulticolFormattingContext>(context, state, box);
  if (box.children_are_inline()) return std::make_unique<InlineFormattingContext>(context, state, box);
  // The fallback: a box with no children or with block-level children, and none of the special
  // kinds above.
  return std::make_unique<BlockFormattingContext>(context, state, box);
}

// The baseline a box gives once its height is known: none under layout containment, and within its border
// box when it clips what overflows it (CSS Box Alignment 3 §9.1).
static void settle_first_baseline(const Box& box, UsedValues& used, bool height_known) {
  const auto& s = box.style();
  if (s.contain.layout) used.first_baseline.reset(), used.last_baseline.reset();
  // Clipping needs the border box height. When the height comes from the content,
  // layout_at_content_width calls this again once it has set it.
  if (!height_known) return;
  if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible) {
    for (auto* baseline : {&used.first_baseline, &used.last_baseline}) {
      // In a clipping box 100px tall, a baseline at 140 moves to 100 and one at -5 moves to 0.
      if (*baseline) *baseline = std::clamp<CSSPixels>(**baseline, 0, used.border_box_height());
    }
  }
}

// Expects the box's content width to be in the state already. A given height is clamped before
// layout, so the content sees it as definite; without one the content is laid out first and its
// automatic height is clamped afterwards. The context is returned so the caller can still query
// it.
std::unique_ptr<FormattingContext> FormattingContext::layout_at_content_width(
    const Box& box, std::optional<CSSPixels> height, std::optional<CSSPixels> containing_height,
    bool through_ratio, const FloatFrame* floats) {
  auto& used = state_.get_mutable(box);
  used.has_definite_height = height.has_value();
  if (height) used.content_height = clamp_content_height(box, *height, containing_height, through_ratio);
  auto fc =
      layout_inside(box,
                    {AvailableSize::definite(used.content_width),
                     height ? AvailableSize::definite(used.content_height) : AvailableSize::indefinite()},
                    floats);
  if (!height) {
    // Size containment: the box is as tall as it would be empty.
    CSSPixels content = box.style().contain.size ? 0 : fc->automatic_content_height();
    // The limits apply to an automatic height too: content 30px tall under a content-box
    // min-height of 50px gives 50.
    state_.get_mutable(box).content_height = clamp_content_height(box, content, containing_height);
    settle_first_baseline(box, state_.get_mutable(box), true);
  }
  // This comes last because absolutely positioned children may be placed against the box's bottom
  // edge, which is known once the height is settled.
  fc->layout_absolutely_positioned_children();
  return fc;
}

// Creates the context, joins it to the surrounding floats if there are any, and runs it. The
// caller must have stored the box's used sizes first; nothing here sets them.
std::unique_ptr<FormattingContext> FormattingContext::layout_inside(const Box& box,
                                                                    const AvailableSpace& space,
                                                                    const FloatFrame* floats) {
  auto fc = create_for(context_, state_, box);
  if (floats) fc->take_part_in(*floats);
  // Past the deadline the content is left without layout, but the context is still returned, so
  // callers get one to query in either case.
  if (!context_.past_deadline()) fc->run(space);
  settle_first_baseline(box, state_.get_mutable(box), space.height.is_definite());
  return fc;
}

// Size containment along the inline axis: the box's own content adds nothing to its intrinsic widths.
static bool contains_inline_size(const Box& box) {
  return box.style().contain.size || box.style().contain.inline_size;
}

// Runs the box's own formatting context under a min-content constraint and reads the width it
// reports. The cache is keyed by the box alone, so a stored answer is returned whatever the box's
// used values have become since.
CSSPixels FormattingContext::calculate_min_content_width(const Box& box) {
  if (auto it = context_.min_content_width_cache.find(&box); it != context_.min_content_width_cache.end()) {
    return it->second;
  }
  if (contains_inline_size(box)) return 0;
  LayoutState throwaway;
  // The copy carries the box's resolved padding, border and scrollbars into the trial layout,
  // while anything the trial writes is dropped with it.
  throwaway.get_mutable(box) = state_.get(box);
  auto fc = create_for(context_, throwaway, box);
  if (!context_.past_deadline()) fc->run({AvailableSize::min_content(), AvailableSize::indefinite()});
  CSSPixels width = std::max<CSSPixels>(0, fc->automatic_content_width());
  context_.min_content_width_cache[&box] = width;
  return width;
}

// Works as calculate_min_content_width does, but under a max-content constraint and with a cache
// of its own.
CSSPixels FormattingContext::calculate_max_content_width(const Box& box) {
  if (auto it = context_.max_content_width_cache.find(&box); it != context_.max_content_width_cache.end()) {
    return it->second;
  }
  if (contains_inline_size(box)) return 0;
  LayoutState throwaway;
  throwaway.get_mutable(box) = state_.get(box);
  auto fc = create_for(context_, throwaway, box);
  if (!context_.past_deadline()) fc->run({AvailableSize::max_content(), AvailableSize::indefinite()});
  CSSPixels width = std::max<CSSPixels>(0, fc->automatic_content_width());
  context_.max_content_width_cache[&box] = width;
  return width;
}

// For content whose width depends on the height it gets, such as a wrapping column that breaks
// into more lines when it is short. Height and mode are therefore part of the cache key.
CSSPixels FormattingContext::calculate_content_width_at_height(const Box& box, bool min_content,
                                                               CSSPixels content_height) {
  if (contains_inline_size(box)) return 0;
  auto key = std::make_tuple(&box, content_height, min_content);
  if (auto it = context_.content_width_at_height_cache.find(key);
      it != context_.content_width_at_height_cache.end())
    return it->second;
  LayoutState throwaway;
  auto& used = throwaway.get_mutable(box);
  used = state_.get(box);
  used.content_height = content_height;
  // Marks the height as known, matching the definite height passed to run below; percentage
  // heights inside need one to resolve against.
  used.has_definite_height = true;
  auto fc = create_for(context_, throwaway, box);
  if (!context_.past_deadline())
    fc->run({min_content ? AvailableSize::min_content() : AvailableSize::max_content(),
             AvailableSize::definite(content_height)});
  CSSPixels width = std::max<CSSPixels>(0, fc->automatic_content_width());
  context_.content_width_at_height_cache[key] = width;
  return width;
}

CSSPixels FormattingContext::calculate_fit_content_width(const Box& box, const AvailableSize& available) {
  // A picture with a ratio and no size of its own fills the room it is given, as browsers do.
  if (box.is_replaced() && available.is_definite()) {
    const ReplacedSize& natural = *box.style().replaced;
    // The height is looked up without a basis, so a percentage height does not count as a size of
    // its own here.
    if (natural.ratio && !natural.width && !natural.height && !specified_content_height(box, std::nullopt))
      return std::max<CSSPixels>(0, available.to_px());
  }
  if (available.is_min_content()) return calculate_min_content_width(box);
  // Reached for an indefinite width as well as for a max-content constraint: with no room to fit
  // into, the preferred width is used.
  if (!available.is_definite()) return calculate_max_content_width(box);
  // With a min-content width of 50 and a max-content width of 200, room of 120 gives 120, room of
  // 30 gives 50 and room of 500 gives 200. The outer max makes the minimum win over the room.
  return std::max(calculate_min_content_width(box),
                  std::min(available.to_px(), calculate_max_content_width(box)));
}

// The minimum contribution of a replaced box whose width or max-width depends on its container. An
// empty result means the rule does not apply and the caller must use another minimum.
std::optional<CSSPixels> FormattingContext::compressible_min_content_width(const Box& box) const {
  const auto& s = box.style();
  if (!box.is_replaced() || (!s.width.has_percent() && !s.max_width.has_percent())) return std::nullopt;
  // Resolving against zero drops the percentage and keeps any fixed part: calc(50% + 10px) counts
  // as 10px. When just max-width has a percentage, the box can shrink to nothing.
  CSSPixels width = s.width.has_percent() ? to_content_width(box, *s.width.resolve(CSSPixels(0))) : 0;
  return std::max<CSSPixels>(0, width);
}

// Handles the sizing keywords that need the content measured. The room matters for fit-content
// alone, and other kinds of width yield nothing so the caller can resolve them its own way.
std::optional<CSSPixels> FormattingContext::intrinsic_keyword_width(const Box& box, CSSPixels room) {
  switch (box.style().width.kind) {
    case Length::Kind::MinContent:
      return calculate_min_content_width(box);
    case Length::Kind::MaxContent:
      return calculate_max_content_width(box);
    case Length::Kind::FitContent:
      return calculate_fit_content_width(box, AvailableSize::definite(room));
    default:
      return std::nullopt;
  }
}

// The box laid out alone at a definite content width, and a definite height when one is given, in a
// state of its own: the layout state being built is left as it was.
template <class Read>
static auto lay_out_alone(LayoutContext& context, const LayoutState& state, const Box& box, CSSPixels width,
                          std::optional<CSSPixels> height, Read read) {
  LayoutState throwaway;
  auto& used = throwaway.get_mutable(box);
  // Copies the box's current values first, then overrides the sizes; the other way round the copy
  // would undo them.
  used = state.get(box);
  used.content_width = width;
  used.has_definite_width = true;
  used.has_definite_height = height.has_value();
  if (height) used.content_height = *height;
  // The copy may hold baselines from an earlier layout. Without the reset, a box that gives none
  // in this run would report the old one.
  used.first_baseline.reset();
  used.last_baseline.reset();
  auto fc = FormattingContext::create_for(context, throwaway, box);
  if (!context.past_deadline())
    fc->run({AvailableSize::definite(width),
             height ? AvailableSize::definite(*height) : AvailableSize::indefinite()});
  // This path calls run directly instead of going through layout_inside, so the baseline has to be
  // settled here.
  settle_first_baseline(box, throwaway.get_mutable(box), height.has_value());
  // The reader must take out plain values: both the context and the throwaway state end with this
  // call.
  return read(*fc, throwaway.get(box));
}

// Measures the automatic height at one width, before any min-height or max-height; callers clamp
// it themselves. The width is part of the cache key because text wraps differently at another
// width.
CSSPixels FormattingContext::calculate_content_height(const Box& box, CSSPixels content_width) {
  auto key = std::make_pair(&box, content_width);
  if (auto it = context_.content_height_cache.find(key); it != context_.content_height_cache.end()) {
    return it->second;
  }
  if (box.style().contain.size) return 0;
  CSSPixels height = lay_out_alone(context_, state_, box, content_width, std::nullopt,
                                   [](FormattingContext& fc, const auto&) {
                                     return std::max<CSSPixels>(0, fc.automatic_content_height());
                                   });
  context_.content_height_cache[key] = height;
  return height;
}

// Both sizes are part of the key, since the width moves line breaks and the height can move or
// clamp the baseline.
CSSPixels FormattingContext::calculate_first_baseline(const Box& box, CSSPixels content_width,
                                                      CSSPixels content_height) {
  auto key = std::make_tuple(&box, content_width, content_height);
  if (auto it = context_.first_baseline_cache.find(key); it != context_.first_baseline_cache.end()) {
    return it->second;
  }
  CSSPixels baseline = lay_out_alone(context_, state_, box, content_width, content_height,
                                     [](FormattingContext&, const auto& after) {
                                       // A box without a baseline lends its bottom border edge, so
                                       // the result is usable for alignment in either case.
                                       return after.first_baseline.value_or(after.border_box_height());
                                     });
  context_.first_baseline_cache[key] = baseline;
  return baseline;
}

// Fills in padding, border, scrollbars and margins, on which the size conversions below depend.
// Percentages on all four sides resolve against the containing width, so padding-top: 10% in a
// 300px wide block is 30px; with no width known they count as zero.
void FormattingContext::resolve_box_model(const Box& box, std::optional<CSSPixels> containing_width) {
  auto& used = state_.get_mutable(box);
  const auto& s = box.style();
  used.padding = {
      s.padding.top.resolve_or_zero(containing_width), s.padding.right.resolve_or_zero(containing_width),
      s.padding.bottom.resolve_or_zero(containing_width), s.padding.left.resolve_or_zero(containing_width)};
  // A calc() can come out below zero, which padding does not allow. Margins get no such clamp
  // because negative ones are valid.
  used.padding.top = std::max<CSSPixels>(0, used.padding.top);
  used.padding.right = std::max<CSSPixels>(0, used.padding.right);
  used.padding.bottom = std::max<CSSPixels>(0, used.padding.bottom);
  used.padding.left = std::max<CSSPixels>(0, used.padding.left);
  used.border = s.border_width;
  if (s.is_table() && collapses_borders(box)) {
    // 17.6.2: a collapsing table has no padding, and half its outer cells' borders for its own.
    used.border = collapsed_table_border(box);
    used.padding = {};
  }
  // Space is set aside for overflow: scroll alone; other overflow values leave the bar at zero.
  used.vertical_scrollbar = s.overflow_y == Overflow::Scroll ? s.scrollbar_width : 0;
  used.horizontal_scrollbar = s.overflow_x == Overflow::Scroll ? s.scrollbar_width : 0;
  // The vertical scrollbar sits at the inline end: on the left in right-to-left boxes.
  (s.direction == Direction::Rtl ? used.padding.left : used.padding.right) += used.vertical_scrollbar;
  // The scrollbars are counted inside the padding, so horizontal_box_extra and vertical_box_extra
  // include them without further work. They must be added after the collapsing-table branch, which
  // clears the padding.
  used.padding.bottom += used.horizontal_scrollbar;
  used.margin = {
      s.margin.top.resolve_or_zero(containing_width), s.margin.right.resolve_or_zero(containing_width),
      s.margin.bottom.resolve_or_zero(containing_width), s.margin.left.resolve_or_zero(containing_width)};
  if (used.vertical_scrollbar > 0 || used.horizontal_scrollbar > 0) {
    // A size or maximum of its own smaller than the scrollbars leaves them only that much room.
    auto limit = [&](const Length& size, const Length& max, std::optional<CSSPixels> basis,
                     CSSPixels extra) -> std::optional<CSSPixels> {
      std::optional<CSSPixels> out;
      for (const Length* l : {&size, &max}) {
        if (auto v = l->resolve(basis)) {
          // Puts both kinds of box-sizing on a border-box footing. The extra passed in leaves the
          // scrollbar out, because a content-box size already covers the bar, as to_content_width
          // shows.
          CSSPixels border_box = s.box_sizing == BoxSizing::BorderBox ? *v : *v + extra;
          out = out ? std::min(*out, border_box) : border_box;
        }
      }
      return out;
    };
    // The height limits are given no basis, so a percentage height does not narrow the bar here.
    shrink_scrollbars_to(
        box,
        limit(s.width, s.max_width, containing_width, horizontal_box_extra(box) - used.vertical_scrollbar),
        limit(s.height, s.max_height, std::nullopt, vertical_box_extra(box) - used.horizontal_scrollbar));
  }
}

// Narrows the bars to what a border box of the given size leaves after padding and border. An
// empty size leaves that axis alone.
void FormattingContext::shrink_scrollbars_to(const Box& box, std::optional<CSSPixels> border_box_width,
                                             std::optional<CSSPixels> border_box_height) {
  auto& used = state_.get_mutable(box);
  // The padding holds the bar's thickness, so both shrink by the same amount. A 15px bar in a 12px
  // wide border box with no other padding or border becomes 12px, and its padding drops from 15 to
  // 12.
  auto shrink = [](CSSPixels& bar, CSSPixels& padding, CSSPixels room) {
    CSSPixels fitted = std::clamp<CSSPixels>(room, 0, bar);
    padding -= bar - fitted;
    bar = fitted;
  };
  if (border_box_width && used.vertical_scrollbar > 0) {
    // Must pick the same side that resolve_box_model added the bar to.
    CSSPixels& padding = box.style().direction == Direction::Rtl ? used.padding.left : used.padding.right;
    shrink(used.vertical_scrollbar, padding,
           *border_box_width - (horizontal_box_extra(box) - used.vertical_scrollbar));
  }
  if (border_box_height && used.horizontal_scrollbar > 0) {
    shrink(used.horizontal_scrollbar, used.padding.bottom,
           *border_box_height - (vertical_box_extra(box) - used.horizontal_scrollbar));
  }
}

// Everything between the content box and the border box, scrollbar included, because the bar is
// stored in the padding.
CSSPixels FormattingContext::horizontal_box_extra(const Box& box) const {
  const auto& used = state_.get(box);
  return used.padding.left + used.padding.right + used.border.left + used.border.right;
}

CSSPixels FormattingContext::vertical_box_extra(const Box& box) const {
  const auto& used = state_.get(box);
  return used.padding.top + used.padding.bottom + used.border.top + used.border.bottom;
}

// Turns a value of the width property into a content width. For 200px with 10px padding and a 1px
// border on both sides and a 15px bar, border-box gives 200 - 37 = 163.
CSSPixels FormattingContext::to_content_width(const Box& box, CSSPixels value) const {
  if (box.style().box_sizing == BoxSizing::BorderBox)
    return std::max<CSSPixels>(0, value - horizontal_box_extra(box));
  // A content-box width still has to hold the scrollbar, so 200px with a 15px bar leaves 185.
  return std::max<CSSPixels>(0, value - state_.get(box).vertical_scrollbar);
}

CSSPixels FormattingContext::to_content_height(const Box& box, CSSPixels value) const {
  if (box.style().box_sizing == BoxSizing::BorderBox)
    return std::max<CSSPixels>(0, value - vertical_box_extra(box));
  return std::max<CSSPixels>(0, value - state_.get(box).horizontal_scrollbar);
}

// Gives the content width the style asks for, or nothing when it cannot be resolved, which leaves
// the choice to the caller. The limits are not applied here; clamp_content_width does that.
std::optional<CSSPixels> FormattingContext::specified_content_width(
    const Box& box, std::optional<CSSPixels> containing_width) const {
  const auto& width = box.style().width;
  if (width.kind == Length::Kind::Stretch) {
    // Fill the containing block: its size less this box's margins, padding and border.
    if (!containing_width) return std::nullopt;
    const auto& used = state_.get(box);
    // Margins must be resolved by now. In a 500px block, margins of 10 on both sides and 30 of
    // padding and border leave 450, whatever box-sizing says.
    return std::max<CSSPixels>(
        0, *containing_width - used.margin.left - used.margin.right - horizontal_box_extra(box));
  }
  auto v = width.resolve(containing_width);
  if (!v) return std::nullopt;
  return to_content_width(box, *v);
}

std::optional<CSSPixels> FormattingContext::specified_content_height(
    const Box& box, std::optional<CSSPixels> containing_height) const {
  const auto& height = box.style().height;
  // A table's height is a minimum for its rows, which its own layout applies (CSS 2 §17.5.3).
  if (box.style().is_table()) return std::nullopt;
  if (height.kind == Length::Kind::Stretch) {
    if (!containing_height) return std::nullopt;
    const auto& used = state_.get(box);
    return std::max<CSSPixels>(
        0, *containing_height - used.margin.top - used.margin.bottom - vertical_box_extra(box));
  }
  auto v = height.resolve(containing_height);
  if (!v) return std::nullopt;
  return to_content_height(box, *v);
}

// Applies the maximum before the minimum, so the minimum wins when they conflict: a width of 120
// with a maximum of 100 and a minimum of 150 ends at 150. With through_ratio set, the limits
// carried over from the height take part in the same order.
CSSPixels FormattingContext::clamp_content_width(const Box& box, CSSPixels width,
                                                 std::optional<CSSPixels> containing_width,
                                                 bool through_ratio) const {
  const auto& s = box.style();
  SizeLimits carried = through_ratio ? transferred_width_limits(box) : SizeLimits{};
  if (auto max = content_limit(box, s.max_width, containing_width, true)) width = std::min(width, *max);
  width = std::min(width, carried.max);
  if (auto min = content_limit(box, s.min_width, containing_width, true); min && !s.min_width.is_auto())
    width = std::max(width, *min);
  width = std::max(width, carried.min);
  return std::max<CSSPixels>(0, width);
}

// The vertical twin of clamp_content_width, with the same precedence of minimum over maximum.
CSSPixels FormattingContext::clamp_content_height(const Box& box, CSSPixels height,
                                                  std::optional<CSSPixels> containing_height,
                                                  bool through_ratio) const {
  const auto& s = box.style();
  SizeLimits carried = through_ratio ? transferred_height_limits(box) : SizeLimits{};
  if (auto max = content_limit(box, s.max_height, containing_height, false)) height = std::min(height, *max);
  height = std::min(height, carried.max);
  if (auto min = content_limit(box, s.min_height, containing_height, false); min && !s.min_height.is_auto())
    height = std::max(height, *min);
  height = std::max(height, carried.min);
  return std::max<CSSPixels>(0, height);
}

// Resolves one min or max property to a content size, or to nothing when it sets no limit that can
// be resolved. For a replaced box an intrinsic keyword means its natural size, which is returned
// without a box-sizing conversion.
std::optional<CSSPixels> FormattingContext::content_limit(const Box& box, const Length& limit,
                                                          std::optional<CSSPixels> basis,
                                                          bool horizontal) const {
  if (box.is_replaced() && limit.is_intrinsic_keyword()) {
    const ReplacedSize& natural = *box.style().replaced;
    // Zero stands for no ratio, which the tests below rule out before multiplying or dividing.
    const double ratio = natural.ratio.value_or(0);
    if (horizontal) {
      if (natural.width) return *natural.width;
      // A natural height of 50 with a ratio of 2 gives a width of 100.
      if (natural.height && ratio > 0) return *natural.height * ratio;
      return ReplacedFormattingContext::kDefaultWidth;
    }
    if (natural.height) return *natural.height;
    if (natural.width && ratio > 0) return *natural.width / ratio;
    return ReplacedFormattingContext::kDefaultHeight;
  }
  auto value = limit.resolve(basis);
  if (!value) return std::nullopt;
  return horizontal ? to_content_width(box, *value) : to_content_height(box, *value);
}

// Translates min-height and max-height into width limits through the aspect ratio. A content-box
// with ratio 2 and max-height: 100px gets a maximum width of 200. This applies to an automatic
// width alone, since a specified one does not come from the ratio.
FormattingContext::SizeLimits FormattingContext::transferred_width_limits(const Box& box) const {
  const auto& s = box.style();
  SizeLimits limits;
  if (!s.aspect_ratio || !s.width.is_auto()) return limits;
  // A replaced box's intrinsic keyword is a content size already.
  auto carried = [&](const Length& limit) -> std::optional<CSSPixels> {
    if (box.is_replaced() && limit.is_intrinsic_keyword())
      return content_width_from_height(box, *content_limit(box, limit, std::nullopt, false));
    // Resolved without a basis, so percentage limits are not carried across.
    auto value = limit.resolve(std::nullopt);
    return value ? std::optional(width_from_height(box, *value)) : std::nullopt;
  };
  // The box's own max-width takes precedence; the carried one fills in where none is set. The
  // minimum below follows the same rule.
  if (s.max_width.is_none()) {
    if (auto max = carried(s.max_height)) limits.max = *max;
  }
  if (s.min_width.is_auto()) {
    if (auto min = carried(s.min_height)) limits.min = *min;
  }
  return limits;
}

// The same transfer in the other direction, dividing by the ratio instead: ratio 2 and max-width:
// 200px give a content-box a maximum height of 100.
FormattingContext::SizeLimits FormattingContext::transferred_height_limits(const Box& box) const {
  const auto& s = box.style();
  SizeLimits limits;
  if (!s.aspect_ratio || !s.height.is_auto()) return limits;
  auto carried = [&](const Length& limit) -> std::optional<CSSPixels> {
    if (box.is_replaced() && limit.is_intrinsic_keyword())
      return content_height_from_width(box, *content_limit(box, limit, std::nullopt, true));
    auto value = limit.resolve(std::nullopt);
    return value ? std::optional(height_from_width(box, *value)) : std::nullopt;
  };
  if (s.max_height.is_none()) {
    if (auto max = carried(s.max_width)) limits.max = *max;
  }
  if (s.min_height.is_auto()) {
    if (auto min = carried(s.min_width)) limits.min = *min;
  }
  return limits;
}

// The ratio relates the boxes that box-sizing names, so a border-box adds its extras before
// multiplying and removes them after. With ratio 2, a content height of 80, 20 of vertical and 10
// of horizontal extra, that is (80 + 20) * 2 - 10 = 190. The style must have an aspect ratio.
CSSPixels FormattingContext::content_width_from_height(const Box& box, CSSPixels content_height) const {
  double ratio = *box.style().aspect_ratio;
  if (box.style().box_sizing == BoxSizing::BorderBox)
    return to_content_width(box, (content_height + vertical_box_extra(box)) * ratio);
  return std::max<CSSPixels>(0, content_height * ratio);
}

// The inverse of content_width_from_height: the same box with a content width of 190 gives (190 +
// 10) / 2 - 20 = 80.
CSSPixels FormattingContext::content_height_from_width(const Box& box, CSSPixels content_width) const {
  double ratio = *box.style().aspect_ratio;
  if (box.style().box_sizing == BoxSizing::BorderBox)
    return to_content_height(box, (content_width + horizontal_box_extra(box)) / ratio);
  return std::max<CSSPixels>(0, content_width / ratio);
}

FormattingContext::RatioHeight FormattingContext::automatic_height_through_ratio(
    const Box& box, CSSPixels content_width, std::optional<CSSPixels> containing_height) {
  RatioHeight out{
      clamp_content_height(box, content_height_from_width(box, content_width), containing_height)};
  // CSS Sizing 4 §5.2: min-height: auto lets the content make the box taller than the ratio does, up to the
  // box's own max-height but past the one the ratio carries over.
  if (box.style().min_height.is_auto() && !box.style().is_scroll_container()) {
    // Passing false leaves out the limits carried through the ratio, which would otherwise cut the
    // content back to the height it is meant to exceed.
    CSSPixels content =
        clamp_content_height(box, calculate_content_height(box, content_width), containing_height, false);
    // When the ratio gives 100 and the content needs 140, the result is 140, and the false records
    // that the height no longer comes from the ratio.
    if (content > out.height) out = {content, false};
  }
  return out;
}

// Takes a value as written in a height property, not a content height. For a border-box it is a
// border-box size already, so the extras are not added before multiplying as
// content_width_from_height would do.
CSSPixels FormattingContext::width_from_height(const Box& box, CSSPixels height_property) const {
  if (box.style().box_sizing == BoxSizing::BorderBox)
    return to_content_width(box, height_property * *box.style().aspect_ratio);
  return content_width_from_height(box, height_property);
}

// Counterpart of width_from_height for values written in a width property.
CSSPixels FormattingContext::height_from_width(const Box& box, CSSPixels width_property) const {
  if (box.style().box_sizing == BoxSizing::BorderBox)
    return to_content_height(box, width_property / *box.style().aspect_ratio);
  return content_height_from_width(box, width_property);
}

namespace {

// The initial containing block: holds the root element the way a block container holds a block child.
class ViewportFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& viewport) override {
    auto vw = viewport.width.definite_value();
    auto vh = viewport.height.definite_value();
    // Fixed boxes, and absolute ones with no positioned ancestor, sit in the viewport itself.
    auto viewport_for = [&](const UsedValues& root) {
      // A viewport dimension that is not definite is replaced by the root's own margin box, so the
      // rectangle depends on when this is called and must be asked for again after layout.
      return Rect{0, 0, vw.value_or(root.margin_box_width()), vh.value_or(root.margin_box_height())};
    };
    if (root_.is_out_of_flow()) {
      // An absolutely positioned root is placed in the viewport as any such box is in its containing
      // block, its static position the viewport's corner.
      state_.set_static_position(root_, StaticPosition{});
      layout_absolute_box(root_, nullptr, viewport_for(state_.get(root_)));
      // The rectangle is computed anew because the root now has its size. The false keeps absolute
      // descendants out of the viewport, as an out-of-flow root is itself their containing block.
      layout_absolute_descendants(nullptr, root_, viewport_for(state_.get(root_)), false,
                                  !establishes_fixed_containing_block(root_));
      return;
    }
    // Has to come first: the width below is worked out from the margins, padding and border this
    // stores.
    resolve_box_model(root_, vw);
    auto& used = state_.get_mutable(root_);
    CSSPixels width;
    if (auto w = specified_content_width(root_, vw)) {
      width = *w;
    } else if (vw) {
      // An automatic width fills the viewport: 800px less two 8px margins leaves 784 for a root
      // without padding or border.
      width = *vw - used.margin.left - used.margin.right - horizontal_box_extra(root_);
    } else {
      // With no viewport width to fill, the root becomes as wide as its content prefers.
      width = calculate_max_content_width(root_);
    }
    used.content_width = clamp_content_width(root_, width, vw);
    used.has_definite_width = true;
    // The width must be stored by now, as this lays the content out at the width it finds in the
    // state.
    layout_at_content_width(root_, specified_content_height(root_, vh), vh);
    auto& after = state_.get_mutable(root_);
    after.offset = {after.margin.left, after.margin.top};
    // Applied on top of the normal position, so it shifts the root without changing its size.
    apply_relative_offset(root_, after, vw, vh);
    // Runs last because the viewport rectangle may have to use the root's final size. Descendants
    // go to the viewport only for the kinds of positioning the root does not contain itself.
    layout_absolute_descendants(nullptr, root_, viewport_for(after),
                                !establishes_absolute_containing_block(root_),
                                !establishes_fixed_containing_block(root_));
  }
  CSSPixels automatic_content_width() const override { return 0; }
  CSSPixels automatic_content_height() const override { return 0; }
};

}  // namespace

// The context is a temporary; the outcome of the layout stays in the state passed in.
void layout_tree(const Box& root, LayoutContext& context, LayoutState& state,
                 const AvailableSpace& viewport) {
  ViewportFormattingContext(context, state, root).run(viewport);
}

}  // namespace htmldraw::layout
