// The document tree: what is kept, what is left out, and deep documents.
#include <gtest/gtest.h>

#include "base/testing/cpu_time.h"
#include "htmldraw/dom/document.h"

namespace htmldraw::dom {
namespace {

TEST(ParseHtml, KeepsElementsTextAndAttributes) {
  // The doubled, leading and trailing spaces in the class value must yield no empty names, so the
  // split gives exactly "x" and "y".
  auto doc = parse_html(R"(<div id="a" class=" x  y ">Hi <b>there</b></div>)");
  ASSERT_TRUE(doc.has_value());
  const Node& html = doc->node(doc->root);
  EXPECT_EQ(html.tag, "html");
  ASSERT_EQ(html.children.size(), 1u);  // head is left out
  const Node& body = doc->node(html.children[0]);
  EXPECT_EQ(body.tag, "body");
  const Node& div = doc->node(body.children[0]);
  EXPECT_EQ(div.id, "a");
  EXPECT_EQ(div.classes, (std::vector<std::string>{"x", "y"}));
  // An ASSERT, because the next lines index both children and a shorter list would be read past
  // its end.
  ASSERT_EQ(div.children.size(), 2u);
  EXPECT_EQ(doc->node(div.children[0]).text, "Hi ");
  EXPECT_EQ(doc->node(div.children[1]).tag, "b");
  ASSERT_NE(div.attribute("class"), nullptr);
  EXPECT_EQ(div.attribute("nope"), nullptr);
}

TEST(ParseHtml, LeavesOutElementsThatDrawNothingAndCollectsStyles) {
  // A second style element comes after the dropped ones, so the test also shows that style texts
  // are gathered from the whole page, in page order.
  auto doc = parse_html(
      "<style>p{color:red}</style><p>a</p><script>x()</script><iframe></iframe><canvas></canvas>"
      "<video></video><input><button>b</button><!-- c --><link rel=x><style>.b{}</style><span>s</span>");
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> tags;
  for (const Node& n : doc->nodes) {
    if (n.is_element()) tags.push_back(n.tag);
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"html", "body", "p", "span"}));
  EXPECT_EQ(doc->style_texts, (std::vector<std::string>{"p{color:red}", ".b{}"}));
}

TEST(ParseHtml, NumbersElementSiblings) {
  // The spaces between the items must not shift the numbering, which counts elements only and
  // starts at 1.
  auto doc = parse_html("<ul><li>1</li> <li>2</li> <li>3</li></ul>");
  ASSERT_TRUE(doc.has_value());
  std::vector<std::pair<int, int>> positions;
  for (NodeId id = 0; id < doc->nodes.size(); ++id) {
    if (doc->node(id).tag == "li")
      positions.emplace_back(doc->node(id).element_index, doc->node(id).element_count);
  }
  EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  NodeId second = 0;
  for (NodeId id = 0; id < doc->nodes.size(); ++id) {
    if (doc->node(id).tag == "li" && doc->node(id).element_index == 2) second = id;
  }
  // From item 2 the neighbours are items 1 and 3, whatever white space lies between them.
  EXPECT_EQ(doc->node(doc->previous_element_sibling(second)).element_index, 1u);
  EXPECT_EQ(doc->node(doc->next_element_sibling(second)).element_index, 3u);
}

TEST(ParseHtml, KeepsInlineSvgInItsNamespace) {
  auto doc = parse_html(R"(<svg viewBox="0 0 10 10"><circle r="4"/></svg>)");
  ASSERT_TRUE(doc.has_value());
  // Without this flag the test would pass on a tree that lost the circle, as the check in the loop
  // would never run.
  bool found = false;
  for (const Node& n : doc->nodes) {
    if (n.tag == "circle") {
      found = true;
      EXPECT_EQ(n.ns, Namespace::svg);
    }
  }
  EXPECT_TRUE(found);
}

TEST(ParseHtml, DeepNestingIsCappedAndReported) {
  // The divs are never closed, so each opens inside the one before: nested(2) gives "<div><div>x".
  const auto nested = [](int depth) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<div>";
    return html + "x";
  };
  const std::string html = nested(100000), eighth = nested(12500);
  // Declared outside the timed lambda so that the tree from the deep parse can be checked
  // afterwards.
  std::expected<Document, std::string> doc;
  // Eight times the depth costs about eight times as much (64 if each element looked at those open).
  const auto deep = kirova::testing::thread_cpu_time([&] { doc = parse_html(html); });
  const auto shallower = kirova::testing::thread_cpu_time([&] { (void)parse_html(eighth); });
  // The bound of 24 leaves three times the linear ratio of 8 for timing noise, yet stays well
  // under the quadratic 64.
  EXPECT_LT(kirova::testing::cost_ratio(deep, shallower), 24);
  ASSERT_TRUE(doc.has_value());
  std::size_t divs = 0;
  for (const Node& n : doc->nodes) divs += n.tag == "div";
  // Each div is either in the tree or counted as dropped, so none goes missing unreported.
  EXPECT_EQ(divs + doc->dropped_too_deep, 100000u);
  EXPECT_LE(divs, kMaxDepth);
  // Text inside the dropped divs is still kept, as the last node.
  EXPECT_EQ(doc->nodes.back().text, "x");
}

TEST(ParseHtml, DepthLimitLeavesOrdinaryPagesAlone) {
  // Many unclosed paragraphs and list items are siblings, not nesting; raw text and comments hide tags.
  std::string html = "<ul>";
  // A new <li> closes the open paragraph and item, so depth stays the same through all 2000
  // rounds.
  for (int i = 0; i < 2000; ++i) html += "<li><p>item";
  html += "</ul><script>" + std::string(3000, 'x') + "<div><div></script><!-- <div><div> -->";
  auto doc = parse_html(html);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->dropped_too_deep, 0u);
}

}  // namespace
}  // namespace htmldraw::dom
