// Inline formatting context (CSS 2 §9.4.2, CSS Text 3, CSS Inline 3): text and inline-level boxes broken
// into line boxes.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {

// A run of the root's inline content that line breaking moves as one.
struct InlineItem {
  enum class Kind { Text, AtomicInline, InlineStart, InlineEnd, ForcedBreak, Float };
  Kind kind = Kind::Text;
  const Box* box = nullptr;  // the text box, atomic inline or inline box
  std::size_t begin = 0;     // text range in the collected text
  std::size_t end = 0;
  CSSPixels width = 0;
  CSSPixels hanging_width = 0;  // trailing white space that may hang past the line end
  bool break_after = false;     // a line may end after this item
  bool trailing_space_collapsible = false;
  bool ellipsis = false;  // draws "…" instead of its range of the text
  bool tab = false;       // a preserved tab: as wide as the way to the next tab stop from where it's placed
  bool soft_hyphen =
      false;               // ends in a soft hyphen where a line may break: a line ending here shows a hyphen
  bool ends_line = false;  // the last of the first formatted line, as ::first-line styles it
};

// What an inline formatting context collects from its root's boxes before breaking lines: it depends on
// those boxes alone, not on the room, so a layout collects it once per root however often the root is
// measured and laid out.
struct InlineContent {
  struct Run {
    InlineItem::Kind kind;
    const Box* box;
    std::size_t begin;
    std::size_t end;
  };
  std::string text;  // the collapsed inline content; U+FFFC stands for each atomic inline
  std::vector<Run> runs;
  std::vector<std::pair<const Box*, std::size_t>> out_of_flow;  // with their offset in text
  std::vector<bool> can_break;                                  // UAX #14, by offset in text (size + 1)
  // The items each text run is cut into, measured: those of runs[i] start at text_items[first_text_item[i]].
  std::vector<InlineItem> text_items;
  std::vector<std::size_t> first_text_item;  // one per run, and one past the last
  // The same content as the root's first formatted line shows it (CSS Pseudo 4 ::first-line), made of
  // boxes restyled for that line; null when no first line restyles it, or when its text comes out of
  // another length or is cut otherwise (a text-transform that changes the letters' count).
  std::shared_ptr<const InlineContent> first_line;
  // In that content: the boxes made for it, the root's own among them, whose style sets the line's strut.
  std::vector<std::unique_ptr<Box>> restyled;
  const Box* restyled_root = nullptr;
};

class InlineFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  void take_part_in(const FloatFrame& floats) override { floats_ = floats; }
  CSSPixels automatic_content_width() const override { return content_width_; }
  CSSPixels automatic_content_height() const override { return content_height_; }

 protected:
  // Out-of-flow boxes anywhere in the inline content sit where they would have been on their line.
  void record_static_positions() override;

 private:
  using Item = InlineItem;
  struct PlacedItem {
    const Item* item;
    CSSPixels x;
    bool past_ellipsis = false;  // an atomic inline cut by the line's ellipsis: placed, not shown
  };
  struct LineBox {
    std::vector<PlacedItem> items;
    CSSPixels width = 0;
    bool ended_by_forced_break = false;
    bool overflowed = false;  // wider than its room before an ellipsis cut it
    // Beside floats: where the line starts and how much room they leave it, in the root's content box.
    CSSPixels top = 0;
    CSSPixels left = 0;
    CSSPixels room = 0;
    // The height the room must be free over: the strut's, or that of a taller atomic inline on the line.
    CSSPixels clear_height = 0;
    int remeasured = 0;
  };
  // The space a line takes above and below its baseline, from the root's strut and what is on it.
  struct LineExtent {
    CSSPixels above = 0;
    CSSPixels below = 0;
  };

  // The root's inline content, collected and cut into text items when this layout first asks for it.
  const InlineContent& inline_content();
  // CSS Text 4.1.1 Phase I: Collapsing and Transformation, over the whole inline content; into a
  // content with a restyled root, as the first line shows it.
  void collect_inline_content(InlineContent& content) const;
  // The style of the root's ::first-line, or of its block's when the root is the anonymous block that
  // starts it; null when none restyles the first line.
  const BoxStyle* first_line_style() const;
  // CSS Pseudo 4 §2.1: the first formatted line is broken from the content as ::first-line styles it,
  // and the lines after it from where it ends, with the content's own styles.
  void break_lines_after_first(const AvailableSpace& available_space, CSSPixels available_width,
                               bool min_content);
  // CSS Text 5.1 Line Breaking: cut each text run at UAX #14 opportunities into measured items.
  void cut_text_runs(InlineContent& content);
  // The items of the whole content: the text runs' as cut, the boxes' sized in this room.
  void build_items(const AvailableSpace& available_space);
  void size_atomic_inline(const Box& box, const AvailableSpace& available_space);
  void place_marker(const Box& marker);
  // CSS Text 5 / 6: fill lines greedily, then hang or remove trailing white space. Under a min-content
  // constraint only overflow-wrap: anywhere breaks inside words.
  void break_lines(CSSPixels available_width, bool min_content);
  bool hyphen_fits(const PlacedItem& placed, CSSPixels available_width);
  // The item as placed at `x` on its line: itself, or for a tab a piece as wide as its advance there.
  const Item* placed_at(const Item& item, CSSPixels x);
  // CSS Text 5.5 overflow-wrap, word-break: break-word: whether a word that can't fit may break anywhere.
  bool may_break_inside(const Item& item, bool min_content) const;
  // The end of the longest start of `item` no wider than `room` (at least one character when asked).
  std::size_t fitting_prefix(const Item& item, CSSPixels room, bool at_least_one);
  // A text item for part of another's range, measured anew unless the width of a piece that runs to the
  // item's end is given; lives as long as the lines.
  Item* piece_of(const Item& item, std::size_t begin, std::size_t end,
                 std::optional<CSSPixels> width = std::nullopt);
  // CSS Overflow 4 line-clamp and CSS UI 4 text-overflow: drop lines past the clamp and end the last kept
  // line, and every line that overflows a box that clips, in an ellipsis.
  void truncate_lines(CSSPixels available_width);
  void end_line_in_ellipsis(LineBox& line, CSSPixels available_width);
  // CSS 2 §9.5: a line box beside floats is shortened to the room they leave along its height, and goes
  // down past them when even that is too narrow for its first piece of content.
  void fit_beside_floats(LineBox& line, CSSPixels top, CSSPixels available_width);
  // A line holding nothing but collapsed white space takes no height (CSS 2 §9.4.2).
  static bool has_content(const LineBox& line);
  // 9.5.1 Positioning the float: a float met on a line goes at that line's top when it fits beside what
  // the line holds, else at the top of the next line; the line is then fitted beside it anew.
  void place_float(const Box& box, CSSPixels top);
  FloatFrame float_frame() { return floats_ ? *floats_ : FloatFrame{&own_floats_, {0, 0}}; }
  LineExtent extent_of_line(const LineBox& line) const;
  // Where vertical-align puts each box of a line: its baseline below the line's (root_ for the line
  // itself), and the line box's extent around its baseline.
  struct AlignedLine {
    CSSPixels above = 0;
    CSSPixels below = 0;
    std::vector<std::pair<const Box*, CSSPixels>> baselines;
    CSSPixels baseline_of(const Box* box) const;
  };
  // CSS 2.1 10.8 Line height calculations: align every inline box and atomic inline of the line, each
  // with its parent's baseline (or, for top and bottom, its aligned subtree's edges), and size the line.
  AlignedLine align_boxes(const LineBox& line) const;
  // CSS Inline 4 Baseline alignment and 5 line box heights, then text-align; writes fragments.
  void place_lines(CSSPixels available_width, bool intrinsic);
  TextAlign alignment_of(const LineBox& line, const BoxStyle& root_style) const;
  bool justifies(const LineBox& line, const BoxStyle& root_style) const;
  // Spreads `free` over the line's justification opportunities: each item's move and its own widening;
  // `moved` gets one more entry, the whole line's gain. Both are left empty when there is nothing to spread.
  void justify(const LineBox& line, CSSPixels free, const Item* trimmed_item, std::vector<CSSPixels>& moved,
               std::vector<CSSPixels>& widened) const;

  std::optional<FloatFrame> floats_;  // those of the formatting context the root takes part in
  FloatArea own_floats_;              // used when the root establishes the context
  const InlineContent* content_ = nullptr;
  std::string_view text_;  // content_->text, or mixed_text_
  // The first line's text as ::first-line transforms it, then the rest of the content's.
  std::string mixed_text_;
  bool first_line_restyled_ = false;  // lines_.front() holds the first line's restyled items
  std::vector<std::pair<const Box*, Point>> static_positions_;  // in the root's border-box px
  std::vector<Item> items_;
  // Pieces of split words and ellipses; a list keeps their addresses and, unlike a deque, allocates nothing
  // for the many runs that need none.
  std::list<Item> extra_items_;
  std::vector<LineBox> lines_;
  CSSPixels content_width_ = 0;
  CSSPixels content_height_ = 0;
  CSSPixels first_line_indent_ = 0;
};

}  // namespace htmldraw::layout
