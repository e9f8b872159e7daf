// The styled tree: the rendered elements and text of a document, each with its computed style.
// Elements with display: none are left out; display: contents puts its children in its place.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "htmldraw/css/stylesheet.h"
#include "htmldraw/css/viewport.h"
#include "htmldraw/dom/document.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::style {

using StyledId = std::uint32_t;
inline constexpr StyledId kNoStyled = 0xffffffffu;

struct StyledNode {
  dom::NodeId dom = dom::kNoNode;
  bool is_text = false;
  // A text node shares its parent element's style.
  const ComputedStyle* style = nullptr;
  StyledId parent = kNoStyled;
  std::vector<StyledId> children;  // document order
};

struct StyledTree {
  const dom::Document* document = nullptr;
  std::vector<StyledNode> nodes;  // nodes[root] is the root element; parents come before children
  StyledId root = kNoStyled;
  std::deque<ComputedStyle> styles;  // owned; the nodes point into it

  const StyledNode& node(StyledId id) const { return nodes[id]; }
  const dom::Node& dom_node(StyledId id) const { return document->node(nodes[id].dom); }
};

// Styles the document: our user-agent sheet, then the document's own <style> texts, then
// `author_sheets` in order, then style attributes. The document must outlive the tree.
StyledTree build_styled_tree(const dom::Document& document,
                             std::span<const css::StyleSheet* const> author_sheets,
                             const css::Viewport& viewport);

}  // namespace htmldraw::style
