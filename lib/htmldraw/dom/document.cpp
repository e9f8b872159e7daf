// Lookups on the document tree used by selector matching and the later stages.
#include "htmldraw/dom/document.h"

#include <algorithm>

namespace htmldraw::dom {

// The match is exact, so the name must be in the stored case; the first of two equal names wins.
// The pointer goes into this node and lasts only while its attributes stay put.
const std::string* Node::attribute(std::string_view name) const {
  for (const Attribute& a : attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

bool Node::has_class(std::string_view name) const {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

NodeId Document::previous_element_sibling(NodeId id) const {
  const Node& n = nodes[id];
  if (n.parent == kNoNode) return kNoNode;
  const std::vector<NodeId>& siblings = nodes[n.parent].children;
  // index_in_parent counts text too: from position 3 in text, b, text, i the walk passes the text
  // at 2 and returns b.
  auto it = siblings.begin() + n.index_in_parent;
  while (it != siblings.begin()) {
    --it;
    if (nodes[*it].is_element()) return *it;
  }
  return kNoNode;
}

bool Document::inside_svg(NodeId id) const {
  const Node& n = nodes[id];
  // The outermost svg has an HTML parent and gives false.
  return n.ns == Namespace::svg && n.parent != kNoNode && nodes[n.parent].ns == Namespace::svg;
}

NodeId Document::next_element_sibling(NodeId id) const {
  const Node& n = nodes[id];
  if (n.parent == kNoNode) return kNoNode;
  const std::vector<NodeId>& siblings = nodes[n.parent].children;
  auto it = siblings.begin() + n.index_in_parent;
  for (++it; it != siblings.end(); ++it) {
    if (nodes[*it].is_element()) return *it;
  }
  return kNoNode;
}

std::string_view Document::language(NodeId id) const {
  for (; id != kNoNode; id = parent_element(id))
    if (const std::string* lang = node(id).attribute("lang")) return *lang;
  return {};
}

}  // namespace htmldraw::dom
