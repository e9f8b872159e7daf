// Box tree construction and the CSS box fix-ups (anonymous blocks, blockification).
#include "htmldraw/layout/box.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace htmldraw::layout {

namespace {

// Table parts, Contents and values that are already block-level come back unchanged, so a caller
// that can meet Contents has to replace it itself, as open() does for the root.
Display blockified(Display display) {
  switch (display) {
    case Display::Inline:
    case Display::InlineBlock:
      return Display::Block;
    case Display::InlineFlex:
      return Display::Flex;
    case Display::InlineGrid:
      return Display::Grid;
    case Display::InlineTable:
      return Display::Table;
    default:
      return display;
  }
}

// Tests bytes, so a no-break space, which is several bytes in UTF-8, counts as content. Under
// pre-line a newline does too: " \n" is collapsible with normal white space but not there. Empty
// text counts as collapsible.
bool is_collapsible_white_space(const Box& box) {
  if (!box.is_text()) return false;
  auto ws = box.style().white_space;
  if (ws == WhiteSpace::Pre || ws == WhiteSpace::PreWrap || ws == WhiteSpace::BreakSpaces) return false;
  bool newline_kept = ws == WhiteSpace::PreLine;
  return std::all_of(box.text().begin(), box.text().end(), [&](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || (c == '\n' && !newline_kept);
  });
}

}  // namespace

// A float needs no test here, because open() has already given it a block-level display. Text and
// line breaks answer first since their shared style says nothing about their own placement.
bool Box::is_inline_level() const {
  if (kind_ == Kind::Text || kind_ == Kind::LineBreak) return true;
  if (is_out_of_flow()) return false;
  auto d = style_->display;
  return d == Display::Inline || d == Display::InlineBlock || d == Display::InlineFlex ||
         d == Display::InlineGrid || d == Display::InlineTable;
}

bool Box::is_atomic_inline() const {
  if (kind_ != Kind::Element || is_out_of_flow()) return false;
  // A replaced element with plain inline display is placed on the line as one unit, since it has
  // no inline content to break across lines.
  if (is_replaced() && style_->display == Display::Inline) return true;
  return style_->display == Display::InlineBlock || style_->display == Display::InlineFlex ||
         style_->display == Display::InlineGrid || style_->display == Display::InlineTable;
}

bool Box::is_block_container() const {
  if (kind_ != Kind::Element && kind_ != Kind::Anonymous) return false;
  if (is_replaced()) return false;
  return style_->display == Display::Block || style_->display == Display::FlowRoot ||
         style_->display == Display::InlineBlock || style_->display == Display::TableCell ||
         style_->display == Display::TableCaption;
}

Box::TablePart Box::table_part() const {
  if (kind_ == Kind::Text || kind_ == Kind::LineBreak) return TablePart::None;
  switch (style_->display) {
    case Display::Table:
    case Display::InlineTable:
      return TablePart::Table;
    case Display::TableRowGroup:
    case Display::TableHeaderGroup:
    case Display::TableFooterGroup:
      return TablePart::RowGroup;
    case Display::TableRow:
      return TablePart::Row;
    case Display::TableCell:
      return TablePart::Cell;
    case Display::TableColumn:
      return TablePart::Column;
    case Display::TableColumnGroup:
      return TablePart::ColumnGroup;
    case Display::TableCaption:
      return TablePart::Caption;
    default:
      return TablePart::None;
  }
}

namespace {

// The properties a box inherits from its parent, as one tuple of references, so copying them and
// comparing them can't disagree on which they are.
template <class Style>
auto inherited_fields(Style& s) {
  return std::tie(s.direction, s.white_space, s.text_align, s.text_align_last, s.text_indent, s.line_height,
                  s.font, s.word_break, s.overflow_wrap, s.table.border_collapse, s.table.spacing_x,
                  s.table.spacing_y, s.table.empty_cells, s.table.caption_side, s.tab_size, s.tab_size_px,
                  s.hyphens);
}

}  // namespace

BoxStyle inherited_style(const BoxStyle& parent, Display display) {
  BoxStyle style;
  style.display = display;
  // Assigning a tuple of references writes through to the fields of the new style. Whatever isn't
  // in the tuple keeps its BoxStyle default, so floats and positioning never leak from the parent.
  inherited_fields(style) = inherited_fields(parent);
  return style;
}

// Gives text and line breaks with equal inherited fields one shared style. No box may change a
// style obtained here, which is why fix_up() alters display only on Element boxes.
std::shared_ptr<BoxStyle> BoxTreeBuilder::inherited_from(const BoxStyle& parent) {
  const auto wanted = inherited_fields(parent);
  for (auto it = inherited_.begin(); it != inherited_.end(); ++it) {
    if (inherited_fields(std::as_const(**it)) != wanted) continue;
    // Moves the match to the front and shifts those before it back by one: a hit on C in A, B, C
    // gives C, A, B. The last entry is thus the one unused for longest.
    std::rotate(inherited_.begin(), it, it + 1);
    return inherited_.front();
  }
  // Dropping an entry only ends its reuse; boxes that hold the style keep it alive.
  if (inherited_.size() == kKeptInherited) inherited_.pop_back();
  inherited_.insert(inherited_.begin(), std::make_shared<BoxStyle>(inherited_style(parent, Display::Inline)));
  return inherited_.front();
}

// Stores element styles side by side in blocks, one slot for each element, so changing one box's
// display can't affect another's.
std::shared_ptr<BoxStyle> BoxTreeBuilder::element_style(BoxStyle&& style) {
  // Blocks grow with the page, so a small page wastes little of its last one.
  constexpr std::size_t kFirst = 16, kLargest = 256;
  auto& block = element_styles_;
  // A full block is replaced, not grown: growing would move its styles and leave the pointers
  // already handed out dangling.
  if (!block || block->size() == block->capacity()) {
    block = std::make_shared<std::vector<BoxStyle>>();
    // The size follows the number of styles made so far. Counting from zero, and with exactly the
    // reserved capacity, blocks hold 16, 16, 32, 64, 128 and then 256 styles each.
    block->reserve(std::clamp(element_styles_made_, kFirst, kLargest));
  }
  block->push_back(std::move(style));  // within the capacity reserved: no element moves
  ++element_styles_made_;
  // The pointer addresses one style but shares ownership of the whole block, so the block lives
  // until the last box using any of its styles is gone.
  return std::shared_ptr<BoxStyle>(block, &block->back());
}

// An entry with neither a box nor skip_subtree is a display: contents element, and the search
// passes through it: in div > contents > p, the p becomes a child of the div. Null means that
// content here is to be dropped.
Box* BoxTreeBuilder::current_parent() const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (it->skip_subtree) return nullptr;
    if (it->box) return it->box;
  }
  return nullptr;
}

// Every path pushes exactly one stack entry, even when no box is made, so that each close() undoes
// its own open().
void BoxTreeBuilder::open(BoxStyle style, int node) {
  // Tested before anything else so that elements below the depth limit are counted in
  // skipped_over_cap_ too, whereas those under display: none are not.
  if (!stack_.empty() && stack_.back().over_cap) {
    ++skipped_over_cap_;
    stack_.push_back({nullptr, true, true});
    return;
  }
  bool skipped = !stack_.empty() && current_parent() == nullptr;
  // The last condition drops an element opened after the root was closed: the tree has a single
  // root.
  if (skipped || style.display == Display::None || (root_ && stack_.empty())) {
    stack_.push_back({nullptr, true});
    return;
  }
  // depth_ counts open boxes only, so display: contents elements use up none of the limit. With a
  // limit of 2, a box inside two open boxes is skipped along with its subtree.
  if (depth_ >= max_depth_) {
    ++skipped_over_cap_;
    stack_.push_back({nullptr, true, true});
    return;
  }
  if (style.display == Display::Contents && root_) {
    stack_.push_back({nullptr, false});
    return;
  }
  BoxStyle& used = style;
  // Has to come before display is blockified below, after which the original value is lost. A flag
  // already set by the caller is kept.
  used.inline_level_before_blockified |=
      used.is_out_of_flow() && (used.display == Display::Inline || used.display == Display::InlineBlock ||
                                used.display == Display::InlineFlex);
  const Box* parent = root_ ? current_parent() : nullptr;
  if (!parent || used.is_out_of_flow() || parent->is_flex_container() || parent->is_grid_container())
    used.float_side = FloatSide::None;
  // Relies on float_side having been cleared just above where floating doesn't apply; otherwise an
  // ignored float would still be blockified.
  if (!root_ || used.is_out_of_flow() || used.float_side != FloatSide::None ||
      used.display == Display::Contents)
    used.display = blockified(used.display);
  // Only the root gets this far with Contents, as other such elements returned earlier. It needs a
  // real box to hold the tree.
  if (used.display == Display::Contents) used.display = Display::Block;
  auto box = std::unique_ptr<Box>(new Box(Box::Kind::Element, element_style(std::move(used))));
  box->node_ = node;
  Box* raw = box.get();
  if (!root_) {
    root_ = std::move(box);
  } else {
    // Can't be null: a missing parent made the element skipped above.
    Box* holder = current_parent();
    raw->parent_ = holder;
    holder->children_.push_back(std::move(box));
  }
  stack_.push_back({raw, false});
  ++depth_;
}

void BoxTreeBuilder::text(std::string_view text, std::optional<std::string_view> first_line) {
  Box* parent = current_parent();
  if (!parent || text.empty()) return;
  auto& siblings = parent->children_;
  // Adjacent text joins one box, including text on either side of a display: contents boundary. A
  // line break or element in between starts a new box.
  Box* box = !siblings.empty() && siblings.back()->is_text() ? siblings.back().get() : nullptr;
  if (!box) {
    siblings.push_back(std::unique_ptr<Box>(new Box(Box::Kind::Text, inherited_from(*parent->style_))));
    box = siblings.back().get();
    box->parent_ = parent;
  }
  // The first-line variant starts as a copy of the text so far, so this must precede the append to
  // text_. "ab", then "cd" with first-line form "CD", then "ef" give "abCDef" beside "abcdef".
  if (first_line && !box->first_line_text_) box->first_line_text_ = box->text_;
  if (box->first_line_text_) box->first_line_text_->append(first_line.value_or(text));
  box->text_.append(text);
}

void BoxTreeBuilder::first_line(BoxStyle style) {
  // The style goes to the innermost open element or nowhere: if that one has no box, it isn't
  // passed to an ancestor.
  if (stack_.empty() || !stack_.back().box) return;
  stack_.back().box->first_line_style_ = std::make_shared<const BoxStyle>(std::move(style));
}

// Makes a detached copy without children: it points to the parent, but isn't added to the parent's
// children. It also keeps a pointer to the source box, which must outlive any use of it.
std::unique_ptr<Box> Box::restyled(const Box& of, BoxStyle style, const Box* parent) {
  auto box = std::make_unique<Box>(of.kind_, std::move(style));
  box->node_ = of.node_;
  box->text_ = of.first_line_text_.value_or(of.text_);
  box->parent_ = parent;
  box->restyled_from_ = &of;
  return box;
}

void BoxTreeBuilder::line_break() {
  Box* parent = current_parent();
  if (!parent) return;
  auto box = std::unique_ptr<Box>(new Box(Box::Kind::LineBreak, inherited_from(*parent->style_)));
  box->parent_ = parent;
  parent->children_.push_back(std::move(box));
}

void BoxTreeBuilder::close() {
  if (stack_.empty()) return;
  // Mirrors open(), which raised depth_ only when it made a box.
  if (stack_.back().box) --depth_;
  stack_.pop_back();
}

// Adds at most one level of wrappers per call. finish() visits the new wrapper next, which
// completes the nesting: a cell directly in a block gets an anonymous table here, and that table
// then gets an anonymous row around the cell.
void BoxTreeBuilder::fix_up_table_parts(Box& box) {
  using Part = Box::TablePart;
  const Part part = box.table_part();
  auto& children = box.children_;
  if (part == Part::Column) {
    children.clear();
    return;
  }
  // 1. Remove irrelevant boxes: a column group holds only columns; white space between a table's parts
  // is dropped.
  if (part == Part::ColumnGroup) {
    std::erase_if(children, [](auto& c) { return c->table_part() != Part::Column; });
    return;
  }
  const bool holds_parts = part == Part::Table || part == Part::RowGroup || part == Part::Row;
  if (holds_parts) std::erase_if(children, [](auto& c) { return is_collapsible_white_space(*c); });

  // 2. Generate missing child wrappers, and 3. missing parents: each run of children that don't belong
  // where they are goes into one anonymous box of the kind that holds them.
  auto belongs = [&](const Box& c) {
    const Part p = c.table_part();
    switch (part) {
      case Part::Table:
        return p == Part::RowGroup || p == Part::Row || p == Part::Column || p == Part::ColumnGroup ||
               p == Part::Caption;
      case Part::RowGroup:
        return p == Part::Row;
      case Part::Row:
        return p == Part::Cell;
      default:
        // Outside table structure, only ordinary boxes and whole tables may stay; a stray row,
        // cell, column or caption needs a table around it.
        return p == Part::None || p == Part::Table;
    }
  };
  // Inside an inline element the missing table is an inline one, so it stays on the line instead
  // of turning its parent into a block.
  Display wrapper = part == Part::Table || part == Part::RowGroup ? Display::TableRow
                    : part == Part::Row                           ? Display::TableCell
                    : box.style_->display == Display::Inline && box.kind_ == Box::Kind::Element
                        ? Display::InlineTable
                        : Display::Table;
  if (std::all_of(children.begin(), children.end(), [&](auto& c) { return belongs(*c); })) return;
  std::vector<std::unique_ptr<Box>> fixed;
  std::unique_ptr<Box> open_wrapper;
  for (auto& child : children) {
    // Outside a table, white space between misparented parts goes with them (and is dropped there).
    bool joins = !belongs(*child) || (!holds_parts && open_wrapper && is_collapsible_white_space(*child));
    if (!joins) {
      // Closing the wrapper before adding the child keeps document order.
      if (open_wrapper) fixed.push_back(std::move(open_wrapper));
      fixed.push_back(std::move(child));
      continue;
    }
    if (!open_wrapper) {
      open_wrapper = std::make_unique<Box>(Box::Kind::Anonymous, inherited_style(*box.style_, wrapper));
      open_wrapper->parent_ = &box;
    }
    child->parent_ = open_wrapper.get();
    open_wrapper->children_.push_back(std::move(child));
  }
  if (open_wrapper) fixed.push_back(std::move(open_wrapper));
  children = std::move(fixed);
}

// Expects the parent to have been fixed up already, since that can change this box's display or
// put it in a wrapper.
void BoxTreeBuilder::fix_up(Box& box) {
  if (box.is_text() || box.is_line_break()) return;
  fix_up_table_parts(box);
  const auto part = box.table_part();
  // Tables, row groups, rows and columns hold only table parts by now; inline and block content is
  // sorted out inside cells, captions and ordinary boxes.
  if (part != Box::TablePart::None && part != Box::TablePart::Cell && part != Box::TablePart::Caption) return;
  auto& children = box.children_;

  // A float among text goes on the lines of that text (CSS 2 §9.5); floats among blocks only, or with
  // nothing but collapsible white space beside them, stay blocks.
  auto floats_among_text = [](const std::vector<std::unique_ptr<Box>>& boxes) {
    bool floats = false;
    bool text = false;
    for (const auto& c : boxes) {
      floats = floats || c->is_floating();
      text = text || (c->is_inline_level() && !is_collapsible_white_space(*c));
    }
    return floats && text;
  };
  auto block_level = [](const std::vector<std::unique_ptr<Box>>& boxes, bool inline_floats) {
    return std::any_of(boxes.begin(), boxes.end(), [&](auto& c) {
      return !c->is_inline_level() && !c->is_out_of_flow() && !(inline_floats && c->is_floating());
    });
  };

  // An inline box holding block-level boxes is treated as a block, a simpler form of block-in-inline.
  for (auto& child : children) {
    // This must run before the children are classified below, because a converted child counts as
    // block-level there. In div > span > p, the span becomes a block and then wraps its own text
    // when its turn comes.
    if (child->kind_ != Box::Kind::Element || child->style_->display != Display::Inline) continue;
    if (block_level(child->children_, true)) child->style_->display = Display::Block;
  }

  // Grid items are made the way flex items are.
  bool flex = box.is_flex_container() || box.is_grid_container();
  if (!flex && box.style_->display == Display::Inline && box.kind_ == Box::Kind::Element) return;

  const bool inline_floats = !flex && floats_among_text(children);
  bool has_block_child = flex || block_level(children, inline_floats);
  if (!has_block_child) {
    // False for a box that is empty or holds only out-of-flow children.
    box.children_are_inline_ =
        std::any_of(children.begin(), children.end(), [](auto& c) { return c->is_inline_level(); });
    return;
  }

  std::vector<std::unique_ptr<Box>> fixed;
  fixed.reserve(children.size());  // runs only ever merge: never more boxes than before
  std::vector<std::unique_ptr<Box>> run;
  // Ends the current run. One with real content becomes an anonymous block; otherwise its white
  // space is dropped and its floats become direct children. An empty run adds nothing.
  auto flush_run = [&] {
    bool meaningful = std::any_of(
        run.begin(), run.end(), [](auto& c) { return !is_collapsible_white_space(*c) && !c->is_floating(); });
    if (!meaningful) {
      for (auto& c : run) {
        if (c->is_floating()) fixed.push_back(std::move(c));
      }
    } else {
      auto anon = std::make_unique<Box>(Box::Kind::Anonymous, inherited_style(*box.style_, Display::Block));
      anon->parent_ = &box;
      anon->children_are_inline_ = true;
      for (auto& c : run) {
        c->parent_ = anon.get();
        anon->children_.push_back(std::move(c));
      }
      fixed.push_back(std::move(anon));
    }
    run.clear();
  };
  for (auto& child : children) {
    // Flex items are blockified; only text runs are wrapped in anonymous items.
    bool goes_in_run = flex ? (child->is_text() || child->is_line_break())
                            : child->is_inline_level() || (inline_floats && child->is_floating());
    // For example, "a", b, p, white space, p, "c" becomes an anonymous block with "a" and b, then
    // p, p, and an anonymous block with "c".
    if (goes_in_run) {
      run.push_back(std::move(child));
      continue;
    }
    flush_run();
    if (flex && child->kind_ == Box::Kind::Element)
      child->style_->display = blockified(child->style_->display);
    fixed.push_back(std::move(child));
  }
  flush_run();
  children = std::move(fixed);
}

std::unique_ptr<Box> BoxTreeBuilder::finish() {
  stack_.clear();
  depth_ = 0;
  if (!root_) return nullptr;
  std::vector<Box*> pending{root_.get()};
  while (!pending.empty()) {
    Box* box = pending.back();
    pending.pop_back();
    // Must precede the push of the children, so that wrappers made here are visited and the old
    // child list isn't. An explicit stack keeps deep trees from using up the call stack.
    fix_up(*box);
    for (auto& child : box->children_) pending.push_back(child.get());
  }
  // Number the boxes in pre-order (children first to last), then count each subtree from the leaves up.
  std::vector<Box*> order;
  pending.push_back(root_.get());
  while (!pending.empty()) {
    Box* box = pending.back();
    pending.pop_back();
    box->index_ = order.size();
    box->tree_root_ = root_.get();
    order.push_back(box);
    // Pushed in reverse so that the first child is popped, and numbered, first.
    for (auto it = box->children_.rbegin(); it != box->children_.rend(); ++it) pending.push_back(it->get());
  }
  // Reverse pre-order reaches children before their parent, so their sizes are ready. A box's
  // subtree then spans the indices from index_ up to, but not including, index_ + subtree_size_: a
  // box at 1 with one leaf child covers 1 and 2.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Box* box = *it;
    box->subtree_size_ = 1;
    for (auto& child : box->children_) box->subtree_size_ += child->subtree_size_;
  }
  // Moving the owner doesn't move the root box, so the tree_root_ pointers set above stay valid.
  return std::move(root_);
}

}  // namespace htmldraw::layout
