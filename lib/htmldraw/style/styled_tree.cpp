// Builds the styled tree: one walk over the document with an explicit stack, matching rules through
// the rule index and ancestor filter, and sharing computed styles between elements that come out
// the same.
#include "htmldraw/style/styled_tree.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "htmldraw/text/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "htmldraw/css/drawn.h"
#include "htmldraw/style/apply.h"
#include "htmldraw/style/cascade.h"
#include "htmldraw/style/custom_properties.h"
#include "htmldraw/style/element_style.h"
#include "htmldraw/style/generated_content.h"
#include "htmldraw/style/ua_sheet.h"

namespace htmldraw::style {
namespace {

// An element with dir=auto: ltr or rtl by the first strong character of its text, skipping elements that
// set their own dir (and what isn't shown as text: style, script); ltr when it has none. Nothing for an
// element without dir=auto.
std::optional<Direction> text_direction(const dom::Document& doc, dom::NodeId element) {
  const std::string* dir = doc.node(element).attribute("dir");
  if (!dir || !css::equals_ignoring_case(*dir, "auto")) return std::nullopt;
  std::vector<dom::NodeId> pending(doc.node(element).children.rbegin(), doc.node(element).children.rend());
  while (!pending.empty()) {
    const dom::Node& node = doc.node(pending.back());
    pending.pop_back();
    if (node.is_text()) {
      for (std::size_t i = 0; i < node.text.size();) {
        UChar32 c = 0;
        U8_NEXT(node.text.data(), i, node.text.size(), c);
        const auto kind = u_charDirection(c);
        if (kind == U_LEFT_TO_RIGHT) return Direction::ltr;
        if (kind == U_RIGHT_TO_LEFT || kind == U_RIGHT_TO_LEFT_ARABIC) return Direction::rtl;
      }
      continue;
    }
    if (!node.is_element() || node.attribute("dir") || node.tag == "style" || node.tag == "script") continue;
    pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
  }
  return Direction::ltr;
}

// Whether the renderer measures an element of an svg for its own box: a basic shape, or a group of those
// with no transform attribute (their geometry is read from their attributes).
bool box_measured(const dom::Document& doc, dom::NodeId element, int depth = 0) {
  const dom::Node& node = doc.node(element);
  constexpr std::string_view kShapes[] = {"rect", "circle", "ellipse", "line", "polyline", "polygon"};
  if (std::ranges::find(kShapes, node.tag) != std::end(kShapes)) return true;
  if (node.tag != "g" || depth >= 32) return false;
  return std::ranges::all_of(node.children, [&](dom::NodeId child) {
    const dom::Node& c = doc.node(child);
    return !c.is_element() || (!c.attribute("transform") && box_measured(doc, child, depth + 1));
  });
}

using css::PropertyId;

struct Frame {
  dom::NodeId node;
  StyledId styled_parent;              // where this node's styled children go
  const ComputedStyle* parent_style;   // the style it inherits from
  const ComputedStyle* layout_parent;  // the nearest ancestor box's style (display: contents skipped)
  std::shared_ptr<const CustomProperties> custom;
  std::uint32_t depth = 0;
  bool exit = false;  // popping an element: the ancestor filter forgets it
  // For the exit frame of an element that generates boxes: its style, and where its ::after goes.
  const ComputedStyle* style = nullptr;
  StyledId pseudo_parent = kNoStyled;
  // What the node inherits from where its block's first line shows it; null off the first line.
  const ComputedStyle* first_line = nullptr;
};

using css::PseudoElement;

// CSS Pseudo 4 §2.1.1: the properties that apply to ::first-line, as the reference engine takes them:
// the font, colour, background, spacing, decoration and text-shadow properties.
constexpr bool applies_to_first_line(PropertyId id) {
  using P = PropertyId;
  switch (id) {
    case P::font_family:
    case P::font_size:
    case P::font_weight:
    case P::font_style:
    case P::font_variant_numeric:
    case P::font_variant_ligatures:
    case P::font_variant_caps:
    case P::font_variant_alternates:
    case P::font_feature_settings:
    case P::line_height:
    case P::letter_spacing:
    case P::word_spacing:
    case P::text_transform:
    case P::color:
    case P::text_decoration_line:
    case P::text_decoration_color:
    case P::text_decoration_style:
    case P::text_decoration_thickness:
    case P::text_underline_offset:
    case P::text_underline_position:
    case P::text_decoration_skip_ink:
    case P::text_shadow:
    case P::webkit_text_fill_color:
    case P::webkit_text_stroke_width:
    case P::webkit_text_stroke_color:
    case P::background_color:
    case P::background_image:
    case P::background_size:
    case P::background_position:
    case P::background_repeat:
    case P::background_clip:
    case P::background_origin:
    case P::background_blend_mode:
      return true;
    default:
      return false;
  }
}

// Replaced and void elements have no content for ::before and ::after to go before or after.
bool takes_before_and_after(const dom::Node& n) {
  if (n.ns != dom::Namespace::html) return false;
  return n.tag != "img" && n.tag != "br" && n.tag != "hr" && n.tag != "wbr";
}

// Inside flex and grid containers, and for out-of-flow boxes and the root, boxes are block-level.
Display blockify(Display d) {
  switch (d) {
    case Display::inline_:
    case Display::inline_block:
    case Display::table_row:
    case Display::table_cell:
    case Display::table_row_group:
    case Display::table_header_group:
    case Display::table_footer_group:
    case Display::table_column:
    case Display::table_column_group:
    case Display::table_caption:
      return Display::block;
    case Display::inline_table:
      return Display::table;
    case Display::inline_flex:
      return Display::flex;
    case Display::inline_grid:
      return Display::grid;
    default:
      return d;
  }
}

// A substituted value as text: var()s that stood for nothing leave runs of white space behind, which
// become one space (inside quotes the text stays as it is).
std::string one_spaced(const css::ComponentValues& values) {
  std::string out;
  char quote = 0;
  for (char c : css::serialize(values)) {
    if (quote != 0 || c == '"' || c == '\'') {
      if (quote == 0) {
        quote = c;
      } else if (c == quote && out.back() != '\\') {
        quote = 0;
      }
      out += c;
      continue;
    }
    const bool space = c == ' ' || c == '\t' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class Builder {
 public:
  Builder(const dom::Document& doc, std::span<const css::StyleSheet* const> sheets,
          const css::Viewport& viewport, FontUnitSource* font_units, css::ParseCache* parsed)
      : doc_(doc),
        viewport_(viewport),
        own_parsed_(parsed == nullptr ? std::make_unique<css::ParseCache>() : nullptr),
        parsed_(parsed != nullptr ? *parsed : *own_parsed_),
        font_units_(font_units) {
    for (const std::string& text : doc.style_texts) document_sheets_.push_back(parsed_.sheet(text));
    RuleIndex* const indexes[] = {&index_,        &before_index_,       &after_index_,
                                  &marker_index_, &first_letter_index_, &first_line_index_};
    RuleIndex::add_to(indexes, user_agent_sheet(), Origin::user_agent, viewport);
    for (const auto& s : document_sheets_) RuleIndex::add_to(indexes, *s, Origin::author, viewport);
    for (const css::StyleSheet* s : sheets) {
      if (s != nullptr) RuleIndex::add_to(indexes, *s, Origin::author, viewport);
    }
    root_style_.font_size = viewport.root_font_size;
    initial_.font_size = viewport.root_font_size;
  }

  StyledTree run() {
    StyledTree tree;
    tree.document = &doc_;
    if (doc_.root == dom::kNoNode) return tree;
    tree.nodes.reserve(doc_.nodes.size());  // each node once, pseudo-elements aside
    std::vector<Frame> stack;
    stack.push_back(
        Frame{doc_.root, kNoStyled, &initial_, &initial_, std::make_shared<const CustomProperties>()});
    while (!stack.empty()) {
      Frame f = std::move(stack.back());
      stack.pop_back();
      const dom::Node& n = doc_.node(f.node);
      if (f.exit) {
        filter_.pop(n);
        if (f.style != nullptr) {
          // ::after comes once the children are counted; its rules match with the filter describing
          // the element's ancestors, as it does again now.
          if (f.pseudo_parent != kNoStyled)
            add_pseudo_element(PseudoElement::after, f, f.style, f.pseudo_parent, tree);
          generated_.leave(f.depth);
        }
        continue;
      }
      if (n.is_text()) {
        if (f.styled_parent == kNoStyled) continue;
        if (first_letter_of_ == f.styled_parent && split_first_letter(f, n, tree)) continue;
        tree.nodes.push_back(StyledNode{f.node, true, PseudoElement::none, f.parent_style, f.styled_parent});
        tree.nodes.back().first_line_style = f.first_line;
        tree.nodes[f.styled_parent].children.push_back(static_cast<StyledId>(tree.nodes.size() - 1));
        continue;
      }
      // The first letter is looked for in the block's own text only; an element before it ends the search.
      if (first_letter_of_ == f.styled_parent) first_letter_of_ = kNoStyled;
      std::shared_ptr<const CustomProperties> custom = f.custom;
      const ComputedStyle* style =
          compute(f, n, custom, PseudoElement::none, f.parent_style, f.layout_parent);
      if (style->display == Display::none) continue;
      generated_.enter(f.depth, *style, &n, &doc_);
      StyledId here = f.styled_parent;
      const ComputedStyle* layout_parent = f.layout_parent;
      const ComputedStyle* first_line = first_line_of_element(f, n, *style, tree);
      if (style->display != Display::contents) {
        tree.nodes.push_back(StyledNode{f.node, false, PseudoElement::none, style, f.styled_parent});
        here = static_cast<StyledId>(tree.nodes.size() - 1);
        tree.nodes[here].children.reserve(n.children.size());
        tree.nodes[here].first_line_style = first_line;
        if (f.styled_parent == kNoStyled) {
          tree.root = here;
        } else {
          tree.nodes[f.styled_parent].children.push_back(here);
        }
        layout_parent = style;
      }
      // The element's pseudo-elements inherit from it and sit in its box (or, for display: contents,
      // where its children go).
      Frame own{f.node, here, style, layout_parent, custom, f.depth, true, style, here, first_line};
      if (here != kNoStyled) {
        if (style->display == Display::list_item && style->display != Display::contents)
          add_pseudo_element(PseudoElement::marker, own, style, here, tree);
        const std::size_t before_before = tree.nodes[here].children.size();
        add_pseudo_element(PseudoElement::before, own, style, here, tree);
        // A block container's ::first-letter, when a rule may style it and no ::before comes first.
        if (is_block_container(style->display) && first_letter_index_.may_match(n) &&
            tree.nodes[here].children.size() == before_before)
          first_letter_of_ = here;
      }
      filter_.push(n);
      stack.push_back(own);
      for (std::size_t i = n.children.size(); i-- > 0;) {
        stack.push_back(Frame{n.children[i], here, style, layout_parent, custom, f.depth + 1, false, nullptr,
                              kNoStyled, first_line});
      }
    }
    tree.styles = std::move(styles_);
    tree.undrawn = std::move(undrawn_);
    return tree;
  }

 private:
  struct Cached {
    const ComputedStyle* style;
    std::shared_ptr<const CustomProperties> custom;
    std::size_t undrawn_begin, undrawn_end;  // what the style's first element recorded in undrawn_
  };
  static bool is_block_container(Display d) {
    return d == Display::block || d == Display::list_item || d == Display::inline_block ||
           d == Display::flow_root || d == Display::table_cell || d == Display::table_caption;
  }

  // What the element's content inherits from on its block's first formatted line (CSS Pseudo 4 §2.1),
  // null when none of it can be there. An inline box on the first line is styled again as a child of
  // the fictional tag; a block container styles its ::first-line, inheriting from the first line of the
  // block it starts when it is that block's first in-flow child (as the reference engine does), and the
  // inside of an atomic inline or an out-of-flow box is a line of its own.
  const ComputedStyle* first_line_of_element(const Frame& f, const dom::Node& n, const ComputedStyle& style,
                                             const StyledTree& tree) {
    const ComputedStyle* from = nullptr;
    if (f.first_line != nullptr && !style.is_out_of_flow() && style.float_ == FloatSide::none) {
      if (style.display == Display::inline_ || style.display == Display::contents)
        return restyle_quietly(f, n, f.first_line, PseudoElement::none);
      if (is_block_container(style.display) && style.display != Display::inline_block &&
          starts_its_block(f, tree))
        from = restyle_quietly(f, n, f.first_line, PseudoElement::none);
    }
    if (!is_block_container(style.display)) return nullptr;
    if (!first_line_index_.may_match(n)) return from;
    return restyle_quietly(f, n, from != nullptr ? from : &style, PseudoElement::first_line);
  }

  // Whether nothing in flow comes before the element in its parent, so its first line is the parent's.
  bool starts_its_block(const Frame& f, const StyledTree& tree) const {
    if (f.styled_parent == kNoStyled) return false;
    for (StyledId child : tree.nodes[f.styled_parent].children) {
      const StyledNode& c = tree.nodes[child];
      if (!c.is_text) return false;
      if (tree.text(child).find_first_not_of(" \t\n\r\f") != std::string_view::npos) return false;
    }
    return true;
  }

  // The element (or its pseudo-element) styled as a child of `parent`, without adding to the record of
  // undrawn declarations: the element's own styling has recorded them.
  const ComputedStyle* restyle_quietly(const Frame& f, const dom::Node& n, const ComputedStyle* parent,
                                       PseudoElement pseudo) {
    std::shared_ptr<const CustomProperties> custom = f.custom;
    recording_ = false;
    const ComputedStyle* style = compute(f, n, custom, pseudo, parent, f.layout_parent);
    recording_ = true;
    return style;
  }

  // A ::marker, ::before or ::after of the element `f` names, with its generated text, as the next
  // child of `parent`. ::before and ::after exist only where a rule gives them content.
  void add_pseudo_element(PseudoElement kind, const Frame& f, const ComputedStyle* element_style,
                          StyledId parent, StyledTree& tree) {
    const dom::Node& element = doc_.node(f.node);
    if (!index_for(kind).may_match(element)) return;
    if (kind != PseudoElement::marker && !takes_before_and_after(element)) return;
    std::shared_ptr<const CustomProperties> custom = f.custom;
    const ComputedStyle* style = compute(f, element, custom, kind, element_style, f.layout_parent);
    if (style == nullptr || style->display == Display::none) return;
    std::string text;
    if (kind == PseudoElement::marker) {
      text = generated_.marker(*style, doc_, f.node);
      if (text.empty()) return;
    } else {
      if (style->content.kind != css::Content::Kind::items) return;
      generated_.enter(f.depth + 1, *style, nullptr);
      text = generated_.text(style->content, *style, doc_, f.node);
    }
    tree.nodes.push_back(StyledNode{f.node, false, kind, style, parent});
    const auto id = static_cast<StyledId>(tree.nodes.size() - 1);
    tree.nodes[parent].children.push_back(id);
    if (text.empty()) return;
    add_generated_text(tree, f.node, kind, style, id, std::move(text));
  }

  // A text node of generated characters, as the last child of `parent`.
  static void add_generated_text(StyledTree& tree, dom::NodeId element, PseudoElement kind,
                                 const ComputedStyle* style, StyledId parent, std::string text) {
    StyledNode run{element, true, kind, style, parent};
    run.generated_text = static_cast<std::uint32_t>(tree.generated_texts.size());
    tree.generated_texts.push_back(std::move(text));
    tree.nodes.push_back(std::move(run));
    tree.nodes[parent].children.push_back(static_cast<StyledId>(tree.nodes.size() - 1));
  }

  // CSS Pseudo 4 §2.2: the first letter of the block's first text, with the punctuation before and
  // right after it, becomes a ::first-letter box, the rest of the text following it. False when the
  // text has no letter yet (only white space): the search goes on.
  bool split_first_letter(const Frame& f, const dom::Node& n, StyledTree& tree) {
    const std::string_view text = n.text;
    std::size_t start = text.find_first_not_of(" \t\n\r\f");
    if (start == std::string_view::npos) return false;
    first_letter_of_ = kNoStyled;
    auto punctuation = [](char32_t c) {
      return (c < 0x80 && std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(static_cast<char>(c)) !=
                              std::string_view::npos) ||
             c == 0xA1 || c == 0xAB || c == 0xBB || c == 0xBF || (c >= 0x2018 && c <= 0x201F);
    };
    // Past each character from `at` on that `keep` holds for, decoding each once.
    auto skip_while = [&](std::size_t at, auto keep) {
      while (at < text.size()) {
        const text::Decoded c = text::decode_utf8(text, at);
        if (!keep(c.codepoint)) break;
        at += c.length;
      }
      return at;
    };
    std::size_t end = skip_while(start, punctuation);
    if (end < text.size()) end += text::decode_utf8(text, end).length;
    end = skip_while(end, [&](char32_t c) { return punctuation(c) || text::internal::joins_previous(c); });

    const StyledId block = f.styled_parent;
    const dom::NodeId element = tree.nodes[block].dom;
    Frame of_block{element, block, f.parent_style, f.layout_parent, f.custom, f.depth};
    std::shared_ptr<const CustomProperties> custom = f.custom;
    const ComputedStyle* style = compute(of_block, doc_.node(element), custom, PseudoElement::first_letter,
                                         f.parent_style, f.layout_parent);
    if (style == nullptr || style->display == Display::none) return false;
    // On the first line the letter inherits from ::first-line (CSS Pseudo 4 §2.3).
    const ComputedStyle* first_line =
        f.first_line == nullptr
            ? nullptr
            : restyle_quietly(of_block, doc_.node(element), f.first_line, PseudoElement::first_letter);
    auto add_text = [&](std::string_view chars, const ComputedStyle* text_style, StyledId parent,
                        const ComputedStyle* first_line_style) {
      add_generated_text(tree, element, PseudoElement::first_letter, text_style, parent, std::string(chars));
      tree.nodes.back().first_line_style = first_line_style;
    };
    if (start > 0) add_text(text.substr(0, start), f.parent_style, block, f.first_line);
    tree.nodes.push_back(StyledNode{element, false, PseudoElement::first_letter, style, block});
    const auto letter = static_cast<StyledId>(tree.nodes.size() - 1);
    tree.nodes[letter].first_line_style = first_line;
    tree.nodes[block].children.push_back(letter);
    add_text(text.substr(start, end - start), style, letter, first_line);
    if (end < text.size()) add_text(text.substr(end), f.parent_style, block, f.first_line);
    return true;
  }

  const RuleIndex& index_for(PseudoElement kind) const {
    switch (kind) {
      case PseudoElement::before:
        return before_index_;
      case PseudoElement::after:
        return after_index_;
      case PseudoElement::marker:
        return marker_index_;
      case PseudoElement::first_letter:
        return first_letter_index_;
      case PseudoElement::first_line:
        return first_line_index_;
      default:
        return index_;
    }
  }

  // The computed style of the element, or of one of its pseudo-elements (null when no rule matches a
  // ::before or ::after).
  const ComputedStyle* compute(const Frame& f, const dom::Node& n,
                               std::shared_ptr<const CustomProperties>& custom, PseudoElement pseudo,
                               const ComputedStyle* parent_style, const ComputedStyle* layout_parent) {
    const bool element = pseudo == PseudoElement::none;
    index_for(pseudo).match(doc_, f.node, filter_, matched_);
    if ((pseudo == PseudoElement::before || pseudo == PseudoElement::after) && matched_.empty())
      return nullptr;
    const std::string* inline_text = element ? n.attribute("style") : nullptr;
    const std::string* tw_text = element ? n.attribute("tw") : nullptr;
    const std::string& from_parent = element ? element_declarations_.from_parent(doc_, f.node) : none_;
    const std::string* from_parent_text = from_parent.empty() ? nullptr : &from_parent;

    // Elements with the same parent style, matched rules and inline style get the same style.
    // Built in a buffer kept from element to element: most elements only look their key up.
    std::string& key = key_;
    key.clear();
    key += static_cast<char>(pseudo);
    auto append_pointer = [&](const void* p) {
      auto v = reinterpret_cast<std::uintptr_t>(p);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    // Its head names the parent: exactly, or by what the parent hands down (see write_parent).
    key.append(kParentBytes, '\0');
    append_pointer(custom.get());
    for (const IndexedRule* r : matched_) append_pointer(r);
    key += '|';
    // Lengths first, so a "|" inside one attribute can't pass for the border between them.
    for (const std::string* text : {inline_text, tw_text, from_parent_text}) {
      key += text != nullptr ? std::to_string(text->size()) : "-";
      key += ':';
      if (text != nullptr) key += *text;
    }
    // dir=auto takes its direction from the text (HTML's "auto" directionality), which the rules don't
    // see: it is part of the key.
    const std::optional<Direction> from_text = element ? text_direction(doc_, f.node) : std::nullopt;
    const bool direction_from_text = from_text.has_value();
    const Direction text_dir = from_text.value_or(Direction::ltr);
    if (direction_from_text) key += text_dir == Direction::rtl ? "<r" : "<l";
    bool is_root = element && f.node == doc_.root;
    // A parent's decorations reach its children, so only a parent without them is named by what it hands
    // down.
    const bool by_inherited = parent_style->applied_decorations.empty();
    if (!is_root) {
      if (by_inherited) {
        write_parent(key, ParentKey::inherited, parent_style, layout_parent);
        if (auto it = cache_.find(key); it != cache_.end() && reusable(it->second))
          return reuse(it->second, f.node, custom);
      }
      write_parent(key, ParentKey::exact, parent_style, layout_parent);
      if (auto it = cache_.find(key); it != cache_.end() && reusable(it->second))
        return reuse(it->second, f.node, custom);
    }

    inline_blocks_.clear();
    if (element) element_declarations_.of(n, from_parent, inline_blocks_);
    order_declarations(matched_, inline_blocks_, ordered_);

    // Custom properties first: every other value may refer to them.
    declared_custom_.clear();
    for (const css::Declaration* d : ordered_) {
      if (!d->id) declared_custom_.emplace_back(d->property, &d->value);
    }
    std::shared_ptr<const CustomProperties> own = resolve_custom_properties(custom, declared_custom_);

    // The winning declaration of each longhand, and which longhands have one, in property order.
    for (PropertyId id : declared_) winners_[static_cast<std::size_t>(id)] = nullptr;
    declared_.clear();
    for (const css::Declaration* d : ordered_) {
      if (!d->id) continue;
      const css::Declaration*& winner = winners_[static_cast<std::size_t>(*d->id)];
      if (winner == nullptr) declared_.push_back(*d->id);
      winner = d;
    }
    std::sort(declared_.begin(), declared_.end());
    if (pseudo == PseudoElement::first_line) {
      // What doesn't apply to ::first-line keeps its winner unset, so nothing applies it.
      for (PropertyId id : declared_) {
        if (!applies_to_first_line(id)) winners_[static_cast<std::size_t>(id)] = nullptr;
      }
    }

    substituted_.clear();
    reads_parent_ = false;
    // Built where the tree keeps it, and dropped again when it comes out the same as the parent's.
    ComputedStyle& s = styles_.emplace_back(initial_);
    inherit_from(*parent_style, s);
    ApplyContext context{parent_style, is_root ? viewport_.root_font_size : root_font_size_, &viewport_,
                         font_units_};
    // font-size before anything in em, color before anything in currentColor, and the font itself
    // before anything in ch, ex, cap or ic.
    apply_winner(PropertyId::font_size, s, context, *own);
    apply_winner(PropertyId::font_family, s, context, *own);
    follow_generic_family(s, context);
    if (is_root) context.root_font_size = s.font_size;
    // The scheme before any colour: light-dark() reads it.
    apply_winner(PropertyId::color_scheme, s, context, *own);
    apply_winner(PropertyId::color, s, context, *own);
    s.border_top.color = s.border_right.color = s.border_bottom.color = s.border_left.color =
        s.text_decoration.color = s.outline.color = s.column_rule.color = s.color;
    constexpr PropertyId kFont[] = {PropertyId::font_family, PropertyId::font_weight, PropertyId::font_style};
    for (PropertyId id : {PropertyId::font_weight, PropertyId::font_style})
      apply_winner(id, s, context, *own);
    for (PropertyId id : declared_) {
      if (id == PropertyId::font_size || id == PropertyId::color || id == PropertyId::color_scheme ||
          std::find(std::begin(kFont), std::end(kFont), id) != std::end(kFont))
        continue;
      apply_winner(id, s, context, *own);
    }
    fix_up(s, *parent_style, *layout_parent, is_root);
    if (direction_from_text) s.direction = text_dir;
    if (pseudo == PseudoElement::marker) {
      // A marker is an inline box at the start of its item, whatever its rules say of its box.
      s.display = Display::inline_;
      s.position = Position::static_;
    }
    if (is_root) root_font_size_ = s.font_size;
    const std::size_t undrawn_begin = undrawn_.size();
    record_undrawn(f.node, s, *layout_parent);

    const ComputedStyle* result;
    if (s == *parent_style && parent_style != &initial_) {
      result = parent_style;
      styles_.pop_back();
    } else {
      result = &s;
      inherited_like_.emplace(result, Like{parent_style});
    }
    custom = own;
    if (!is_root) {
      const Cached cached{result, own, undrawn_begin, undrawn_.size()};
      cache_.emplace(key, cached);
      // Another parent handing down the same values gives the same style, unless this one read more of
      // its parent than that; one equal to its parent stays that parent's own.
      if (by_inherited && !reads_parent_ && result != parent_style) {
        write_parent(key, ParentKey::inherited, parent_style, layout_parent);
        cache_.emplace(key, cached);
      }
    }
    return result;
  }

  // How a cache key names the parent style: the style itself and the layout parent's, or (for a parent
  // without decorations) the first style handing down the same inherited values and whether the layout
  // parent is a flex or grid container, which is all the cascade reads of them.
  enum class ParentKey : char { exact = 'e', inherited = 'i' };
  static constexpr std::size_t kParentBytes = 1 + 2 * sizeof(std::uintptr_t);

  void write_parent(std::string& key, ParentKey how, const ComputedStyle* parent_style,
                    const ComputedStyle* layout_parent) {
    std::uintptr_t first = reinterpret_cast<std::uintptr_t>(parent_style);
    std::uintptr_t second = reinterpret_cast<std::uintptr_t>(layout_parent);
    if (how == ParentKey::inherited) {
      first = reinterpret_cast<std::uintptr_t>(inherited_like(parent_style));
      second = in_flex_or_grid(*layout_parent) ? 1 : 0;
    }
    char* at = key.data() + 1;
    *at++ = static_cast<char>(how);
    std::memcpy(at, &first, sizeof first);
    std::memcpy(at + sizeof first, &second, sizeof second);
  }

  // The first style made whose inherited values are those of `style`; found when it first is a parent,
  // as most styles never are.
  const ComputedStyle* inherited_like(const ComputedStyle* style) {
    auto it = inherited_like_.find(style);
    if (it == inherited_like_.end()) return style;  // the initial style
    Like& like = it->second;
    if (like.style == nullptr) {
      like.style = same_inherited_values(*style, *like.parent) ? inherited_like(like.parent) : style;
    }
    return like.style;
  }

  bool in_flex_or_grid(const ComputedStyle& layout_parent) const {
    return &layout_parent != &initial_ &&
           (layout_parent.is_flex_container() || layout_parent.is_grid_container());
  }

  // Whether a style found for the key holds for this element too: a spanner's record depends on its
  // parent box, which the key doesn't name.
  static bool reusable(const Cached& cached) { return cached.style->column_span != ColumnSpan::all; }

  // A style found for the key: the custom properties it resolved, and its undrawn declarations recorded
  // again on this element (the same declarations won, so the same ones go undrawn).
  const ComputedStyle* reuse(const Cached& cached, dom::NodeId element,
                             std::shared_ptr<const CustomProperties>& custom) {
    custom = cached.custom;
    for (std::size_t i = cached.undrawn_begin; recording_ && i < cached.undrawn_end; ++i) {
      css::UndrawnDeclaration again = undrawn_[i];
      again.element = element;
      undrawn_.push_back(std::move(again));
    }
    return cached.style;
  }

  void apply_winner(PropertyId id, ComputedStyle& s, const ApplyContext& context,
                    const CustomProperties& custom) {
    const css::Declaration* d = winners_[static_cast<std::size_t>(id)];
    if (d == nullptr) return;
    if (d->parsed) {
      note_parent_read(id, *d->parsed);
      apply_value(id, *d->parsed, s, context);
      return;
    }
    // var() in the value: substitute, then parse as the property (or its shorthand) would be.
    auto substituted = substitute_vars(d->value, custom);
    Substituted used{id, d, std::nullopt, std::nullopt};
    if (substituted) {
      std::string_view name = d->pending_shorthand.empty() ? d->property : d->pending_shorthand;
      for (auto& [longhand, value] : css::parse_property(name, *substituted)) {
        if (longhand == id) {
          note_parent_read(id, value);
          apply_value(id, value, s, context);
          used.value = std::move(value);
          break;
        }
      }
    }
    if (!used.value) apply_unset(id, s, context);
    used.substituted = std::move(substituted);
    substituted_.push_back(std::move(used));
  }

  // `inherit` on a property that isn't inherited reads a value of the parent that no other element's
  // cascade does, so the style is only that parent's children's.
  void note_parent_read(PropertyId id, const css::Value& value) {
    if (value.wide == css::Value::Wide::inherit && !css::is_inherited(id)) reads_parent_ = true;
  }

  // The winning declarations the renderer keeps on the element without drawing, and those whose var()
  // left a value the property can't take, judged on its computed style. The user agent's own aren't
  // the page's to mend.
  void record_undrawn(dom::NodeId element, const ComputedStyle& s, const ComputedStyle& layout_parent) {
    if (!recording_) return;                 // a restyling: the element's own styling has recorded it
    if (s.display == Display::none) return;  // nothing of it is drawn, so nothing is lost
    const css::UndrawnSubject subject{
        .transparent_text = s.color.is_transparent(),
        .parent_not_multicol = layout_parent.column_count <= 0 && layout_parent.column_width.is_auto(),
        // Walked only where transform-box asks for the element's own box.
        .svg_box_unmeasured = s.transform_box != css::keyword::TransformBox::view_box &&
                              doc_.inside_svg(element) && !box_measured(doc_, element)};
    const std::size_t first = undrawn_.size();
    auto add = [&](const css::WrittenDeclaration& written, std::string_view value, std::string message) {
      for (std::size_t i = first; i < undrawn_.size(); ++i) {
        if (undrawn_[i].message == message) return;  // the longhands of one shorthand say it once
      }
      undrawn_.push_back({element, written.property, std::string(value), std::move(message)});
    };
    for (PropertyId id : declared_) {
      const css::Declaration* d = winners_[static_cast<std::size_t>(id)];
      if (!d || !d->written || !d->parsed || !css::may_be_undrawn(id)) continue;
      if (auto message =
              css::undrawn_message(id, *d->parsed, subject, d->written->property, d->written->value)) {
        add(*d->written, d->written->value, std::move(*message));
      }
    }
    for (const Substituted& used : substituted_) {
      if (!used.declaration->written || (used.value && !css::may_be_undrawn(used.id))) continue;
      const css::WrittenDeclaration& written = *used.declaration->written;
      // What the value became, or as written when a var() named nothing.
      const std::string text = used.substituted ? one_spaced(*used.substituted) : written.value;
      if (!used.value) {
        add(written, text, css::unreadable_message(written.property, text));
      } else if (auto message = css::undrawn_message(used.id, *used.value, subject, written.property, text)) {
        add(written, text, std::move(*message));
      }
    }
  }

  // CSS Logical Properties §2.3: the inline-start side is the left in a left-to-right containing block
  // and the right in a right-to-left one.
  static void physical_sides(ComputedStyle& s, Direction direction) {
    const bool rtl = direction == Direction::rtl;
    if (s.float_ == FloatSide::inline_start) s.float_ = rtl ? FloatSide::right : FloatSide::left;
    if (s.float_ == FloatSide::inline_end) s.float_ = rtl ? FloatSide::left : FloatSide::right;
    if (s.clear == Clear::inline_start) s.clear = rtl ? Clear::right : Clear::left;
    if (s.clear == Clear::inline_end) s.clear = rtl ? Clear::left : Clear::right;
  }

  void fix_up(ComputedStyle& s, const ComputedStyle& parent, const ComputedStyle& layout_parent,
              bool is_root) {
    for (BorderSide* side : {&s.border_top, &s.border_right, &s.border_bottom, &s.border_left}) {
      if (side->style == BorderStyle::none || side->style == BorderStyle::hidden) side->width = 0;
    }
    // overflow: visible beside a scrolling value computes to auto.
    bool x_visible = s.overflow_x == Overflow::visible || s.overflow_x == Overflow::clip;
    bool y_visible = s.overflow_y == Overflow::visible || s.overflow_y == Overflow::clip;
    if (x_visible != y_visible) {
      if (s.overflow_x == Overflow::visible) s.overflow_x = Overflow::auto_;
      if (s.overflow_y == Overflow::visible) s.overflow_y = Overflow::auto_;
    }
    // CSS 2 §9.7: an absolutely positioned box doesn't float; a floated one is blockified.
    if (s.is_out_of_flow()) s.float_ = FloatSide::none;
    physical_sides(s, parent.direction);
    // CSS Transforms 2 §6: translate, then rotate, then scale, then transform's own functions.
    if (!s.translate.functions.empty() || !s.rotate.functions.empty() || !s.scale.functions.empty()) {
      std::vector<css::TransformFunction> all;
      for (const css::TransformList* part : {&s.translate, &s.rotate, &s.scale, &s.transform})
        all.insert(all.end(), part->functions.begin(), part->functions.end());
      s.transform.functions = std::move(all);
    }
    const bool floats = s.float_ != FloatSide::none;
    // Decorations propagate to in-flow descendants, not into atomic inlines or out-of-flow boxes; each
    // keeps its decorating box.
    bool atomic = s.is_out_of_flow() || floats || s.display == Display::inline_block ||
                  s.display == Display::inline_flex || s.display == Display::inline_grid ||
                  s.display == Display::inline_table;
    s.applied_decorations.clear();
    if (!atomic) {
      for (AppliedDecoration d : parent.applied_decorations) {
        if (d.decorating_style == nullptr) d.decorating_style = &parent;
        s.applied_decorations.push_back(d);
      }
    }
    if (s.text_decoration.any()) {
      s.applied_decorations.push_back(
          {s.text_decoration, s.text_underline_offset, s.text_underline_position, nullptr});
    }
    if (is_root) {
      s.display = s.display == Display::contents ? Display::block : blockify(s.display);
    } else if (s.display != Display::none && s.display != Display::contents &&
               (s.is_out_of_flow() || in_flex_or_grid(layout_parent) || floats)) {
      s.inline_level_before_blockified = s.is_out_of_flow() && s.is_inline_level();
      s.display = blockify(s.display);
    }
  }

  // A winning declaration holding var(), as apply_winner used it: the value parsed after substitution
  // (none when the property couldn't take it) and what substitution made (none when it failed).
  struct Substituted {
    PropertyId id;
    const css::Declaration* declaration;
    std::optional<css::Value> value;
    std::optional<css::ComponentValues> substituted;
  };

  const dom::Document& doc_;
  const css::Viewport& viewport_;
  std::unique_ptr<css::ParseCache> own_parsed_;  // when the caller keeps none
  css::ParseCache& parsed_;
  // Kept for the walk: the tree's rule index points into them.
  std::vector<std::shared_ptr<const css::StyleSheet>> document_sheets_;
  FontUnitSource* font_units_;
  RuleIndex index_;
  RuleIndex before_index_{PseudoElement::before}, after_index_{PseudoElement::after},
      marker_index_{PseudoElement::marker}, first_letter_index_{PseudoElement::first_letter},
      first_line_index_{PseudoElement::first_line};
  bool recording_ = true;                 // whether compute() adds to the record of undrawn declarations
  StyledId first_letter_of_ = kNoStyled;  // the block whose first letter is still to be found
  GeneratedContent generated_;
  std::string none_;
  css::AncestorFilter filter_;
  ComputedStyle initial_;
  ComputedStyle root_style_;
  struct Like {
    const ComputedStyle* parent;           // the style it was made under
    const ComputedStyle* style = nullptr;  // see inherited_like; none until asked
  };
  std::unordered_map<const ComputedStyle*, Like> inherited_like_;  // every style made here
  bool reads_parent_ = false;  // the style being made read a value of its parent that isn't handed down
  float root_font_size_ = 16;
  std::deque<ComputedStyle> styles_;
  std::unordered_map<std::string, Cached> cache_;
  std::string key_;
  ElementDeclarations element_declarations_{parsed_};
  // Scratch space reused from element to element.
  std::vector<const IndexedRule*> matched_;
  std::vector<const css::Declaration*> ordered_;
  // The element's own blocks, held while its declarations are ordered and applied.
  std::vector<std::shared_ptr<const css::DeclarationBlock>> inline_blocks_;
  std::vector<std::pair<std::string_view, const css::ComponentValues*>> declared_custom_;
  std::array<const css::Declaration*, css::kPropertyCount> winners_{};
  std::vector<PropertyId> declared_;      // the longhands winners_ holds a declaration for, sorted
  std::vector<Substituted> substituted_;  // this element's, in the order they were applied
  css::UndrawnRecord undrawn_;
};

}  // namespace

StyledTree build_styled_tree(const dom::Document& document,
                             std::span<const css::StyleSheet* const> author_sheets,
                             const css::Viewport& viewport, FontUnitSource* font_units,
                             css::ParseCache* parsed) {
  return Builder(document, author_sheets, viewport, font_units, parsed).run();
}

}  // namespace htmldraw::style
