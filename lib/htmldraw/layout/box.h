// The box tree: built once from the styled document, read by every formatting context and by painting.
// Boxes hold style and content only; sizes and positions live in LayoutState.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/layout/box_style.h"

namespace htmldraw::layout {

class Box {
 public:
  enum class Kind { Element, Anonymous, Text, LineBreak };

  // The style is taken by reference and moved once: a BoxStyle is large, and every box of a page is made so.
  Box(Kind kind, BoxStyle&& style) : kind_(kind), style_(std::make_shared<BoxStyle>(std::move(style))) {}

  Kind kind() const { return kind_; }
  const BoxStyle& style() const { return *style_; }
  // The element this box came from, as the builder's caller numbered it; -1 for anonymous and text boxes.
  int node() const { return node_; }
  const std::string& text() const { return text_; }
  const Box* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Box>>& children() const { return children_; }
  // A block container whose in-flow children are all inline-level establishes an inline formatting context.
  bool children_are_inline() const { return children_are_inline_; }
  // Place in the finished tree's pre-order: a box's subtree is the boxes numbered from its own index up to
  // index() + subtree_size(). kNoIndex for a box no finished tree holds.
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  std::size_t index() const { return index_; }
  std::size_t subtree_size() const { return subtree_size_; }
  // The root of the finished tree holding this box, so numbers of different trees aren't confused.
  const Box* tree_root() const { return tree_root_; }

  // How its block's first formatted line shows the box (CSS Pseudo 4 ::first-line): for a block
  // container, the style of its ::first-line; for an inline box, its own style as a child of that.
  // Null when no first line restyles it.
  const BoxStyle* first_line_style() const { return first_line_style_.get(); }
  // A text box's characters on the first line, where its text-transform is another there.
  const std::optional<std::string>& first_line_text() const { return first_line_text_; }
  // A box made to show `of` on its block's first line, with that line's style and text, under `parent`
  // (itself such a box, or the block); in no finished tree.
  static std::unique_ptr<Box> restyled(const Box& of, BoxStyle style, const Box* parent);
  // For a box restyled so: the box it shows; else the box itself.
  const Box& shown() const { return restyled_from_ ? *restyled_from_ : *this; }

  bool is_text() const { return kind_ == Kind::Text; }
  bool is_line_break() const { return kind_ == Kind::LineBreak; }
  bool is_out_of_flow() const { return style_->is_out_of_flow() && kind_ == Kind::Element; }
  // The builder keeps `float` only where it applies: not on the root, positioned boxes or flex/grid items.
  bool is_floating() const { return kind_ == Kind::Element && style_->float_side != FloatSide::None; }
  bool is_inline_level() const;
  bool is_atomic_inline() const;
  bool is_flex_container() const { return !is_text() && style_->is_flex_container(); }
  bool is_replaced() const { return kind_ == Kind::Element && style_->replaced.has_value(); }
  bool is_grid_container() const { return !is_text() && style_->is_grid_container(); }
  bool is_block_container() const;
  // The parts of a table (CSS 2 §17.2): what the table formatting context lays out, never a block's child.
  enum class TablePart { None, Table, RowGroup, Row, Cell, Column, ColumnGroup, Caption };
  TablePart table_part() const;

 private:
  friend class BoxTreeBuilder;
  // A text box or line break shares the style of its siblings and cousins with the same inherited
  // properties (BoxTreeBuilder::inherited_from); only an element's own style is ever changed in place.
  Box(Kind kind, std::shared_ptr<BoxStyle> shared) : kind_(kind), style_(std::move(shared)) {}

  Kind kind_;
  std::shared_ptr<BoxStyle> style_;
  int node_ = -1;
  std::string text_;
  const Box* parent_ = nullptr;
  std::vector<std::unique_ptr<Box>> children_;
  bool children_are_inline_ = false;
  std::size_t index_ = kNoIndex;
  std::size_t subtree_size_ = 0;
  const Box* tree_root_ = nullptr;
  std::shared_ptr<const BoxStyle> first_line_style_;
  std::optional<std::string> first_line_text_;
  const Box* restyled_from_ = nullptr;
};

// Builds a box tree from a walk over the styled document (open/text/close in document order) and applies the
// fix-ups CSS asks for: anonymous block boxes around inline runs beside blocks, blockified flex items,
// dropped collapsible white space between blocks. Never recurses, so any depth of input is safe; elements
// deeper than the depth cap are left out and counted.
class BoxTreeBuilder {
 public:
  static constexpr std::size_t kDefaultMaxDepth = 200;

  explicit BoxTreeBuilder(std::size_t max_depth = kDefaultMaxDepth) : max_depth_(max_depth) {}

  // The first open() makes the root. display:none leaves out the element and everything inside it;
  // display:contents puts its children in its place.
  void open(BoxStyle style, int node);
  // Text inside the element opened last; it takes that element's inherited properties. `first_line`
  // is how the first line shows it, when another text-transform applies there.
  void text(std::string_view text, std::optional<std::string_view> first_line = std::nullopt);
  // How its block's first line shows the element opened last (see Box::first_line_style).
  void first_line(BoxStyle style);
  void line_break();
  void close();

  // Finishes the tree; nothing when no root was opened.
  std::unique_ptr<Box> finish();
  std::size_t elements_over_depth_cap() const { return skipped_over_cap_; }

 private:
  struct Open {
    Box* box;  // nullptr for display:none / contents / skipped entries
    bool skip_subtree;
    bool over_cap = false;  // left out for depth; so is everything inside, and each is counted
  };
  Box* current_parent() const;
  // The style of a text box or line break under `parent`: one made earlier for the same inherited
  // properties, else a new one kept for the next.
  std::shared_ptr<BoxStyle> inherited_from(const BoxStyle& parent);
  // An element's own style, kept in a block of many: a page has thousands, and they all go together.
  std::shared_ptr<BoxStyle> element_style(BoxStyle&& style);
  void fix_up(Box& box);
  // CSS 2 §17.2.1: the anonymous table boxes that give misparented table parts a table around them.
  void fix_up_table_parts(Box& box);

  std::size_t max_depth_;
  std::unique_ptr<Box> root_;
  std::vector<Open> stack_;
  std::size_t depth_ = 0;
  std::size_t skipped_over_cap_ = 0;
  // The inherited styles made last, most recent first: a page's text takes few of them.
  static constexpr std::size_t kKeptInherited = 8;
  std::vector<std::shared_ptr<BoxStyle>> inherited_;
  std::shared_ptr<std::vector<BoxStyle>> element_styles_;
  std::size_t element_styles_made_ = 0;
};

// The style an anonymous box or a text run takes from its parent: inherited properties only.
BoxStyle inherited_style(const BoxStyle& parent, Display display);

}  // namespace htmldraw::layout
