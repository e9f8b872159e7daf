// HTML to the document tree through gumbo, walking gumbo's tree with an explicit stack so that deep
// nesting costs heap, not stack.
#include <gumbo.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "htmldraw/dom/depth_limit.h"
#include "htmldraw/dom/document.h"
#include "htmldraw/dom/parse_memory.h"
#include "htmldraw/dom/text_edits.h"

namespace htmldraw::dom {
namespace {

// Elements that draw nothing in a still picture; they and everything inside them are left out.
bool draws_nothing(std::string_view tag) {
  static constexpr std::array<std::string_view, 22> kTags = {
      "head",   "script",   "style",    "link",     "meta",     "title", "base",   "iframe",
      "canvas", "video",    "audio",    "object",   "embed",    "input", "button", "select",
      "option", "textarea", "template", "noscript", "frameset", "dialog"};
  for (std::string_view t : kTags) {
    if (t == tag) return true;
  }
  return false;
}

std::string tag_name(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void split_classes(std::string_view value, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_html_space(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !is_html_space(value[i])) ++i;
    if (i > start) out.emplace_back(value.substr(start, i - start));
  }
}

void collect_style_text(const GumboElement& e, Document& doc) {
  std::string text;
  for (unsigned i = 0; i < e.children.length; ++i) {
    auto* child = static_cast<const GumboNode*>(e.children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
        child->type == GUMBO_NODE_CDATA) {
      text += child->v.text.text;
    }
  }
  doc.style_texts.push_back(std::move(text));
}

// Style elements may sit in head or body; their texts are collected wherever they are. Returns how many
// nodes the tree has outside them, which the document holds at most.
std::size_t collect_all_style_texts(const GumboNode* root, Document& doc) {
  std::vector<const GumboNode*> stack{root};
  std::size_t nodes = 0;
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    ++nodes;
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement& e = node->v.element;
    if (e.tag == GUMBO_TAG_STYLE) {
      collect_style_text(e, doc);
      continue;
    }
    for (unsigned i = e.children.length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(e.children.data[i - 1]));
  }
  return nodes;
}

NodeId add_element(const GumboElement& e, NodeId parent, Document& doc) {
  Node n;
  n.kind = NodeKind::element;
  n.ns = e.tag_namespace == GUMBO_NAMESPACE_SVG      ? Namespace::svg
         : e.tag_namespace == GUMBO_NAMESPACE_MATHML ? Namespace::mathml
                                                     : Namespace::html;
  n.tag = tag_name(e);
  n.parent = parent;
  n.attributes.reserve(e.attributes.length);
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    n.attributes.push_back(Attribute{a->name, a->value});
    if (n.attributes.back().name == "id") n.id = a->value;
    if (n.attributes.back().name == "class") split_classes(a->value, n.classes);
  }
  doc.nodes.push_back(std::move(n));
  return static_cast<NodeId>(doc.nodes.size() - 1);
}

void number_element_children(Document& doc) {
  for (Node& n : doc.nodes) {
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      doc.nodes[n.children[i]].index_in_parent = static_cast<std::uint32_t>(i);
    }
    std::uint32_t count = 0;
    for (NodeId c : n.children) {
      if (doc.nodes[c].is_element()) doc.nodes[c].element_index = ++count;
    }
    for (NodeId c : n.children) {
      if (doc.nodes[c].is_element()) doc.nodes[c].element_count = count;
    }
  }
}

// Elements whose text the tokenizer reads as raw text, RCDATA or plain text, where "<" and "&" mean
// something else than in other text.
bool holds_raw_text(std::string_view tag) {
  static constexpr std::array<std::string_view, 10> kTags = {"title",    "textarea", "style",   "script",
                                                             "xmp",      "iframe",   "noembed", "noframes",
                                                             "noscript", "plaintext"};
  for (std::string_view t : kTags) {
    if (t == tag) return true;
  }
  return false;
}

// The text node's byte range in `html` when its text is exactly those bytes and would stay exactly the
// bytes put there instead (see TextSource).
std::optional<TextSource> text_source(const GumboNode& g, const Node& parent, NodeId id,
                                      std::string_view html) {
  if (g.type != GUMBO_NODE_TEXT || parent.ns != Namespace::html || holds_raw_text(parent.tag))
    return std::nullopt;
  const GumboStringPiece& original = g.v.text.original_text;
  if (original.data < html.data() || original.data + original.length > html.data() + html.size())
    return std::nullopt;
  const std::string_view bytes(original.data, original.length);
  if (bytes != g.v.text.text || !passes_through(bytes)) return std::nullopt;
  const auto begin = static_cast<std::uint32_t>(original.data - html.data());
  return TextSource{id, begin, static_cast<std::uint32_t>(begin + original.length)};
}

// Sorted by position; none when any two overlap, as the parser's own bookkeeping then can't be trusted.
void order_text_sources(Document& doc) {
  std::sort(doc.text_sources.begin(), doc.text_sources.end(),
            [](const TextSource& a, const TextSource& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < doc.text_sources.size(); ++i) {
    if (doc.text_sources[i].begin < doc.text_sources[i - 1].end) {
      doc.text_sources.clear();
      return;
    }
  }
}

}  // namespace

std::expected<Document, std::string> parse_html(std::string_view html) {
  // The parser's cost grows with nesting depth for every tag, so bound the depth before it reads.
  std::optional<DepthLimited> limited = limit_depth(html, kMaxDepth);
  std::uint32_t dropped_before = 0;
  const std::string_view source = html;
  if (limited) {
    html = limited->html;
    dropped_before = limited->dropped;
  }
  // gumbo's tree lives in `memory` and goes with it, so it is never walked again to be freed.
  ParseMemory memory;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // parse errors are not reported; recording them only costs time
  options.allocator = ParseMemory::allocate_for;
  options.deallocator = ParseMemory::release_for;
  options.userdata = &memory;
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (output == nullptr || output->root == nullptr || output->root->type != GUMBO_NODE_ELEMENT) {
    return std::unexpected(std::string("the HTML parser produced no document"));
  }
  Document doc;
  doc.dropped_too_deep = dropped_before;
  doc.nodes.reserve(collect_all_style_texts(output->root, doc));

  struct Pending {
    const GumboNode* node;
    NodeId parent;
    std::uint32_t depth;
  };
  std::vector<Pending> stack{{output->root, kNoNode, 0}};
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    const GumboNode* g = p.node;
    if (g->type == GUMBO_NODE_TEXT || g->type == GUMBO_NODE_WHITESPACE || g->type == GUMBO_NODE_CDATA) {
      Node t;
      t.kind = NodeKind::text;
      t.text = g->v.text.text;
      t.parent = p.parent;
      doc.nodes.push_back(std::move(t));
      const auto id = static_cast<NodeId>(doc.nodes.size() - 1);
      doc.nodes[p.parent].children.push_back(id);
      // Positions in a text the limiter rewrote aren't the page's own.
      if (!limited) {
        if (auto at = text_source(*g, doc.nodes[p.parent], id, source)) doc.text_sources.push_back(*at);
      }
      continue;
    }
    if (g->type != GUMBO_NODE_ELEMENT && g->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& e = g->v.element;
    if (g->type == GUMBO_NODE_TEMPLATE) continue;
    if (p.parent != kNoNode && e.tag_namespace == GUMBO_NAMESPACE_HTML && draws_nothing(tag_name(e)))
      continue;
    if (p.depth >= kMaxDepth) {
      // Too deep even after the limiter (implied elements): the children go to the parent.
      ++doc.dropped_too_deep;
      for (unsigned i = e.children.length; i > 0; --i) {
        stack.push_back(Pending{static_cast<const GumboNode*>(e.children.data[i - 1]), p.parent, p.depth});
      }
      continue;
    }
    NodeId id = add_element(e, p.parent, doc);
    doc.nodes[id].children.reserve(e.children.length);
    if (p.parent == kNoNode) {
      doc.root = id;
    } else {
      doc.nodes[p.parent].children.push_back(id);
    }
    for (unsigned i = e.children.length; i > 0; --i) {
      stack.push_back(Pending{static_cast<const GumboNode*>(e.children.data[i - 1]), id, p.depth + 1});
    }
  }
  number_element_children(doc);
  order_text_sources(doc);
  return doc;
}

}  // namespace htmldraw::dom
