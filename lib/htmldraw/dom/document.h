// The document tree the HTML parser makes: elements and text in one flat array, so that
// deep documents are walked and freed without recursion.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace htmldraw::dom {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xffffffffu;

enum class NodeKind : std::uint8_t { element, text };
enum class Namespace : std::uint8_t { html, svg, mathml };

struct Attribute {
  std::string name;  // lower case for HTML elements, as written for SVG
  std::string value;
};

struct Node {
  NodeKind kind = NodeKind::element;
  Namespace ns = Namespace::html;
  std::string tag;  // lower case; empty for text
  std::vector<Attribute> attributes;
  std::string text;  // a text node's characters (entities decoded)

  NodeId parent = kNoNode;
  std::vector<NodeId> children;  // in document order, elements and text

  // Taken from the attributes once, for selector matching.
  std::string id;
  std::vector<std::string> classes;
  // Position among the parent's element children: 1-based index and their count.
  std::uint32_t element_index = 1;
  std::uint32_t element_count = 1;
  std::uint32_t index_in_parent = 0;  // position in the parent's children

  bool is_element() const { return kind == NodeKind::element; }
  bool is_text() const { return kind == NodeKind::text; }
  // The attribute's value, or nullptr when the element has none of that name.
  const std::string* attribute(std::string_view name) const;
  bool has_class(std::string_view name) const;
};

// A text node whose characters are its bytes in the parsed HTML, each one the parser takes as it is (no
// markup, character reference, CR or NUL), outside raw text: a page differing from that HTML only in such
// text parses to the same tree with only those texts changed (see replace_changed_text).
struct TextSource {
  NodeId node = kNoNode;
  std::uint32_t begin = 0, end = 0;  // byte range in the HTML
};

struct Document {
  std::vector<Node> nodes;  // nodes[root] is the html element
  NodeId root = kNoNode;
  // The text of every <style> element, in document order (the elements themselves are not in the tree).
  std::vector<std::string> style_texts;
  // Elements left out because they were nested deeper than kMaxDepth.
  std::uint32_t dropped_too_deep = 0;
  // The text nodes that can take new text without a new parse, in source order.
  std::vector<TextSource> text_sources;

  const Node& node(NodeId id) const { return nodes[id]; }
  NodeId parent_element(NodeId id) const { return nodes[id].parent; }
  // The previous / next element sibling, or kNoNode.
  NodeId previous_element_sibling(NodeId id) const;
  NodeId next_element_sibling(NodeId id) const;
  // The value of the nearest lang attribute on the node or above it, as written; empty when none.
  std::string_view language(NodeId id) const;
  // An SVG element below another, which its svg root draws as part of its picture: it has no box of its own.
  bool inside_svg(NodeId id) const;
};

// Deepest element nesting kept (as a browser's parser caps it); deeper start tags are dropped and
// counted in Document::dropped_too_deep, their contents kept in the deepest element.
inline constexpr std::uint32_t kMaxDepth = 512;

// Parses an HTML document. Elements that draw nothing (head, script, style, link, meta, title,
// iframe, canvas, video, audio, object, embed, form controls, template, noscript) and comments are
// left out of the tree. Fails only when the parser cannot produce a tree at all.
std::expected<Document, std::string> parse_html(std::string_view html);

}  // namespace htmldraw::dom
