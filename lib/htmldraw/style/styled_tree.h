// The styled tree: the rendered elements and text of a document, each with its computed style, and the
// pseudo-elements that generate boxes (::marker, ::before, ::after) with their generated text.
// Elements with display: none are left out; display: contents puts its children in its place.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/css/drawn.h"
#include "htmldraw/css/parse_cache.h"
#include "htmldraw/css/selector.h"
#include "htmldraw/css/stylesheet.h"
#include "htmldraw/css/viewport.h"
#include "htmldraw/dom/document.h"
#include "htmldraw/style/computed.h"
#include "htmldraw/style/font_units.h"

namespace htmldraw::style {

using StyledId = std::uint32_t;
inline constexpr StyledId kNoStyled = 0xffffffffu;

struct StyledNode {
  dom::NodeId dom = dom::kNoNode;  // for a pseudo-element and its text: the element it belongs to
  bool is_text = false;
  css::PseudoElement pseudo = css::PseudoElement::none;
  // A text node shares its parent element's style.
  const ComputedStyle* style = nullptr;
  StyledId parent = kNoStyled;
  std::uint32_t generated_text = 0;  // a pseudo-element's text node: its index in generated_texts
  std::vector<StyledId> children{};  // document order
  // Its style where its block's first formatted line shows it (CSS Pseudo 4 §2.1: inheriting through the
  // ::first-line fictional tag); for that block itself, its ::first-line's. Null off the first line.
  const ComputedStyle* first_line_style = nullptr;
};

struct StyledTree {
  const dom::Document* document = nullptr;
  std::vector<StyledNode> nodes;  // nodes[root] is the root element; parents come before children
  StyledId root = kNoStyled;
  std::deque<ComputedStyle> styles;  // owned; the nodes point into it
  std::vector<std::string> generated_texts;
  // The declarations that won on some element and aren't drawn there (see css::UndrawnRecord).
  css::UndrawnRecord undrawn;

  const StyledNode& node(StyledId id) const { return nodes[id]; }
  const dom::Node& dom_node(StyledId id) const { return document->node(nodes[id].dom); }
  bool is_pseudo(StyledId id) const { return nodes[id].pseudo != css::PseudoElement::none; }
  // A text node's characters: the document's, or the generated ones.
  std::string_view text(StyledId id) const {
    return is_pseudo(id) ? std::string_view(generated_texts[nodes[id].generated_text])
                         : std::string_view(dom_node(id).text);
  }
};

// Styles the document: our user-agent sheet, then the document's own <style> texts, then
// `author_sheets` in order, then style attributes. The document must outlive the tree. `font_units`
// answers ch, ex, cap and ic from the fonts; without it they take the browser's fallbacks. The <style>
// texts, style and tw attributes are parsed through `parsed` when given (kept from earlier pages),
// else once each for this tree.
StyledTree build_styled_tree(const dom::Document& document,
                             std::span<const css::StyleSheet* const> author_sheets,
                             const css::Viewport& viewport, FontUnitSource* font_units = nullptr,
                             css::ParseCache* parsed = nullptr);

}  // namespace htmldraw::style
