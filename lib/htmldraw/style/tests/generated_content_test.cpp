// ::before, ::after and ::marker in the styled tree: which exist, what text they generate (counters,
// quotes, attr()), how they cascade and inherit, and the list numbering HTML's attributes give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "htmldraw/style/styled_tree.h"

namespace htmldraw::style {
namespace {

// Parses small HTML pages, builds their styled trees and checks the boxes generated for ::before,
// ::after and ::marker. The page keeps document and tree together because a styled node refers to
// its element by id, and the tests look the element up in the document. A test usually passes
// markup and CSS to generate, then has generated flatten the pseudo-element boxes into strings in
// tree order, so one comparison covers existence, order and text. Styles are read from the nodes
// directly, and the last test builds its tree itself in order to supply font measurements.
struct GeneratedPage {
  dom::Document document;
  StyledTree tree;
};

// The document is moved into the page before the tree is built from it. The parsed sheet lives
// only until this call returns while the tree is read afterwards, so nothing read later may point
// into the sheet.
std::unique_ptr<GeneratedPage> generate(std::string_view html, std::string_view css = "") {
  auto page = std::make_unique<GeneratedPage>();
  auto doc = dom::parse_html(html);
  EXPECT_TRUE(doc.has_value());
  page->document = std::move(*doc);
  css::StyleSheet sheet = css::parse_stylesheet(css);
  const css::StyleSheet* sheets[] = {&sheet};
  page->tree = build_styled_tree(page->document, sheets, css::Viewport{});
  return page;
}

const char* pseudo_name(css::PseudoElement p) {
  switch (p) {
    case css::PseudoElement::before:
      return "before";
    case css::PseudoElement::after:
      return "after";
    case css::PseudoElement::marker:
      return "marker";
    // A kind the tests don't expect shows up as "?" in the compared strings instead of being
    // dropped.
    default:
      return "?";
  }
}

// Each pseudo-element box in tree order as "id::kind=text", the id of the element it belongs to.
std::vector<std::string> generated(const GeneratedPage& page) {
  std::vector<std::string> out;
  for (StyledId i = 0; i < page.tree.nodes.size(); ++i) {
    const StyledNode& n = page.tree.nodes[i];
    // Text nodes are skipped here and read through their parent box below, so generated text is
    // reported once, under its pseudo-element.
    if (n.is_text || n.pseudo == css::PseudoElement::none) continue;
    std::string text;
    // A box may have several text children or none; with none its entry ends at the equals sign,
    // which still proves that the box exists.
    for (StyledId child : n.children) text += page.tree.text(child);
    out.push_back(page.document.node(n.dom).id + "::" + pseudo_name(n.pseudo) + "=" + text);
  }
  return out;
}

using Texts = std::vector<std::string>;
using ::testing::ElementsAreArray;

TEST(GeneratedContent, BeforeAndAfterExistOnlyWithContentAndCascadeOnTheirOwn) {
  auto page = generate(R"(<div id="a" data-k="v">x</div><div id="b">y</div><img id="i"><p id="c">z</p>)",
                       R"(#a::before { content: "[" attr(data-k) "]"; } div::before { content: "low"; }
         #a::after { content: normal; } #b::after { content: none; } #b::before { content: ""; }
         img::before { content: "never"; } p::after { content: "p"; } #c::after { display: none; })");
  // The more specific #a and #b rules beat div::before. An empty string still makes a box, while
  // none, normal on ::after and display: none make none, and neither does an img.
  EXPECT_THAT(generated(*page), ElementsAreArray(Texts{"a::before=[v]", "b::before="}));
}

TEST(GeneratedContent, PseudoElementsInheritFromTheirElementAndBlockifyInFlex) {
  auto page = generate(R"(<div id="f"><span id="s">x</span></div>)",
                       R"(#f { display: flex; color: rgb(1, 2, 3); font-size: 30px; }
                          #f::before { content: "b"; font-size: 0.5em; } #f::after { content: "a"; display: inline; })");
  const auto& nodes = page->tree.nodes;
  auto first = std::find_if(nodes.begin(), nodes.end(), [](const StyledNode& n) {
    return !n.is_text && n.pseudo == css::PseudoElement::before;
  });
  ASSERT_NE(first, nodes.end());
  EXPECT_EQ(first->style->color, Color::rgba(1, 2, 3));
  // The em in a pseudo-element's font-size refers to its element's font: 0.5 * 30px = 15.
  EXPECT_EQ(first->style->font_size, 15);
  EXPECT_EQ(first->style->display, Display::block);
  // ::before is the flex container's first child and ::after its last.
  const StyledNode& flex = nodes[first->parent];
  // The span and the two generated boxes are all children of the container.
  ASSERT_EQ(flex.children.size(), 3u);
  EXPECT_EQ(nodes[flex.children.front()].pseudo, css::PseudoElement::before);
  EXPECT_EQ(nodes[flex.children.back()].pseudo, css::PseudoElement::after);
  // Even a declared display: inline becomes block for a flex container's child.
  EXPECT_EQ(nodes[flex.children.back()].style->display, Display::block);
}

// The four cases a browser was seen to number so: a reset reaches the following siblings only where
// their parent has no counter of that name.
TEST(GeneratedContent, CountersFollowTheInheritanceOfCounters) {
  // Each block puts the reset somewhere else: nowhere, on a first sibling, on a nested div, and on
  // a sibling whose parent already has the counter.
  auto page = generate(
      R"(<div><h4 id="a1">A</h4><h4 id="a2">A</h4></div>
         <div><p id="b1" class="r5">B</p><p id="b2">B</p></div>
         <div class="r"><p id="c1">C</p><div class="r7"><p id="c2">C</p></div><p id="c3">C</p></div>
         <div class="r"><p id="d1">D</p><p id="d2" class="r7 still">D</p><p id="d3">D</p></div>)",
      R"(h4 { counter-increment: s; } h4::before { content: counter(s); }
         p { counter-increment: c; } p::before { content: counters(c, "."); }
         .r { counter-reset: c; } .r5 { counter-reset: c 5; } .r7 { counter-reset: c 7; }
         .still { counter-increment: none; })");
  // Without a reset the first increment creates the counter, so a2 continues to 2. b1 is 5 + 1 = 6
  // and b2 sees that counter. c2 nests a counter, 7 + 1 = 8, inside the outer 1, and c3 returns to
  // the outer one for 2. d2 nests a 7 without incrementing, and d3 again counts the outer one.
  EXPECT_THAT(generated(*page),
              ElementsAreArray(Texts{"a1::before=1", "a2::before=2", "b1::before=6", "b2::before=7",
                                     "c1::before=1", "c2::before=1.8", "c3::before=2", "d1::before=1",
                                     "d2::before=1.7", "d3::before=2"}));
}

TEST(GeneratedContent, CounterSetAndStylesAndAMissingCounter) {
  auto page = generate(R"(<div id="l"><p id="p1">a</p><p id="p2" class="jump">b</p><p id="p3">c</p></div>
                          <b id="z">z</b>)",
                       R"(#l { counter-reset: n 2; } p { counter-increment: n 2; }
                          .jump { counter-set: n 10; }
                          p::before { content: counter(n, lower-roman) "|" counter(n, decimal-leading-zero); }
                          #z::after { content: counter(nothing) counters(nothing, "."); })");
  // Reset comes first, then increment, then set. The counter starts at 2, so p1 shows 4; p2 goes
  // to 6 and is then set to 10; p3 shows 12. A counter that doesn't exist reads as 0 in both
  // functions, hence "00".
  EXPECT_THAT(generated(*page), ElementsAreArray(Texts{"p1::before=iv|04", "p2::before=x|10",
                                                       "p3::before=xii|12", "z::after=00"}));
}

TEST(GeneratedContent, QuotesNestAcrossTheDocumentInTheLanguagesMarks) {
  // The quote depth runs through the whole document, so each paragraph has to close what it opens
  // for the next to start at the outer marks again.
  auto page = generate(
      R"(<p id="en"><q id="q1">a <q id="q2">b <q id="q3">c</q></q></q></p>
         <p id="de" lang="de-AT"><q id="q4">d <q id="q5">e</q></q></p>
         <p id="own"><q id="q6">f</q></p><p id="none"><q id="q7">g</q></p>
         <p id="skip"><span id="s1">h</span><q id="q8">i</q><span id="s2">j</span></p>)",
      R"(#own { quotes: "<" ">"; } #none q { quotes: none; }
         #s1::before { content: no-open-quote; } #s2::after { content: no-close-quote close-quote; })");
  // q3 is deeper than the pairs available and reuses the last one. The language de-AT gets the
  // German marks. With quotes: none the boxes exist but are empty. no-open-quote at s1 deepens the
  // level silently, so q8 uses the inner marks; at s2 no-close-quote brings the depth back to 0,
  // where close-quote has nothing left to close.
  EXPECT_THAT(
      generated(*page),
      ElementsAreArray(Texts{"q1::before=\u201C", "q2::before=\u2018", "q3::before=\u2018",
                             "q3::after=\u2019", "q2::after=\u2019", "q1::after=\u201D", "q4::before=\u201E",
                             "q5::before=\u201A", "q5::after=\u2018", "q4::after=\u201C", "q6::before=<",
                             "q6::after=>", "q7::before=", "q7::after=", "s1::before=", "q8::before=\u2018",
                             "q8::after=\u2019", "s2::after="}));
}

TEST(ListMarkers, NumberItemsWithTheUserAgentDefaultsAndHtmlAttributes) {
  // In the string marker the first space after \2013 ends the CSS escape and the second belongs to
  // the text, which is why the marker is a dash and one space.
  auto page = generate(
      R"(<ul><li id="u1">a<ul><li id="u2">b<ul><li id="u3">c</li></ul></li></ul></li></ul>
         <ol start="4"><li id="o1">d</li><li id="o2" value="9">e</li><li id="o3">f</li><li id="h" hidden>x</li>
           <li id="o4">g</li></ol>
         <ol class="alpha"><li id="a1">h</li></ol><ul class="str"><li id="s1">i</li></ul>
         <ul class="gone"><li id="n1">j</li></ul><div id="d" class="item">k</div>
         <ol><li id="m1" class="custom">l</li></ol>
         <ol reversed><li id="r1">m</li><li id="r2">n</li><li id="r3">o</li></ol>
         <ol reversed start="10"><li id="r4">p</li><li id="r5">q</li></ol>)",
      R"(.alpha { list-style: upper-alpha inside; } .str { list-style-type: "\2013  "; }
         .gone { list-style: none; } .item { display: list-item; list-style-type: square; }
         .custom::marker { content: "#" counter(list-item) " "; color: red; })");
  // Nested ul lists change bullet by depth. The value 9 renumbers what follows, and the hidden
  // item neither gets a marker nor counts, so o4 is 11. A string style gets no suffix, and
  // list-style: none makes no marker box. A reversed list starts from its number of items, 3,
  // unless start says otherwise, and counts down.
  EXPECT_THAT(generated(*page),
              ElementsAreArray(Texts{"u1::marker=\u2022 ", "u2::marker=\u25E6 ", "u3::marker=\u25AA ",
                                     "o1::marker=4. ", "o2::marker=9. ", "o3::marker=10. ", "o4::marker=11. ",
                                     "a1::marker=A. ", "s1::marker=\u2013 ", "d::marker=\u25AA ",
                                     "m1::marker=#1 ", "r1::marker=3. ", "r2::marker=2. ", "r3::marker=1. ",
                                     "r4::marker=10. ", "r5::marker=9. "}));
  // The marker takes the item's font and colour unless its own rules say otherwise, and is inline.
  for (const StyledNode& n : page->tree.nodes) {
    if (n.is_text || n.pseudo != css::PseudoElement::marker) continue;
    EXPECT_EQ(n.style->display, Display::inline_);
    // With pre, the space that ends a marker such as "4. " isn't collapsed away.
    EXPECT_EQ(n.style->white_space, WhiteSpace::pre);
    EXPECT_TRUE(n.style->font_variant_numeric.tabular_nums);
    if (page->document.node(n.dom).id == "m1") {
      // Set by the item's own ::marker rule, which overrides the inherited colour.
      EXPECT_EQ(n.style->color, Color::rgba(255, 0, 0));
    }
    if (page->document.node(n.dom).id == "a1") {
      // Declared on the ol, so it reaches the marker by inheritance through the item.
      EXPECT_EQ(n.style->list_style_position, ListStylePosition::inside);
    }
  }
}

TEST(FontRelativeUnits, ComeFromTheElementsOwnFontWhenTheCallerHasFonts) {
  // Stands in for real fonts: it answers with fixed ratios for each family and records each
  // request, so the test can check both the resolved lengths and which fonts were consulted.
  struct Fonts final : FontUnitSource {
    css::FontUnitRatios ratios(const std::vector<std::string>& families, int weight, bool) override {
      asked.push_back(families.front() + "/" + std::to_string(weight));
      // The first three ratios are ch, ex and cap as fractions of the font size. For Mono, 60ch at
      // 20px is 60 * 20 * 0.6 = 720px.
      return families.front() == "Mono" ? css::FontUnitRatios{0.6, 0.5, 0.7, 1}
                                        : css::FontUnitRatios{0.63, 0.55, 0.72, 1};
    }
    std::vector<std::string> asked;
  } fonts;
  auto doc = dom::parse_html(R"(<div id="a">x</div><div id="b">y</div><div id="c">z</div>)");
  ASSERT_TRUE(doc);
  css::StyleSheet sheet = css::parse_stylesheet(
      "div { font-size: 20px; } #a { width: 60ch; font-family: Mono; font-weight: 700; } "
      "#b { font-family: Sans; max-width: 10ex; margin-left: 2cap; } #c { width: 50em; }");
  const css::StyleSheet* sheets[] = {&sheet};
  StyledTree tree = build_styled_tree(*doc, sheets, css::Viewport{}, &fonts);
  // The map borrows the styles from the tree, which has to outlive it. Elements without an id
  // share the empty key, which the test never reads.
  std::map<std::string, const ComputedStyle*> by_id;
  for (const StyledNode& n : tree.nodes) {
    if (!n.is_text) by_id[doc->node(n.dom).id] = n.style;
  }
  // The font declared in the same rule counts, though its property comes later in the table.
  EXPECT_NEAR(by_id["a"]->width.px, 720, 1e-3);
  // 10ex in Sans at 20px: 10 * 20 * 0.55 = 110.
  EXPECT_NEAR(by_id["b"]->max_width.px, 110, 1e-3);
  // 2cap in Sans at 20px: 2 * 20 * 0.72 = 28.8.
  EXPECT_NEAR(by_id["b"]->margin_left.px, 28.8, 1e-3);
  // Sans is asked for twice, matching the two declarations on #b that use font-relative units. #c
  // uses em, which needs just the font size, so it causes no request.
  EXPECT_EQ(fonts.asked, (std::vector<std::string>{"Mono/700", "Sans/400", "Sans/400"}));
}

}  // namespace
}  // namespace htmldraw::style
