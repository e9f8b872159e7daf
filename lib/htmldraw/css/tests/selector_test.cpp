// Selector parsing, specificity and matching against a small document.
#include <gtest/gtest.h>

#include "base/testing/cpu_time.h"
#include "htmldraw/css/selector.h"
#include "htmldraw/css/tests/test_support.h"

namespace htmldraw::css {
namespace {

using testing::values_of;

std::optional<SelectorList> parse(std::string_view text, std::string* error = nullptr) {
  ComponentValues v = values_of(text);
  return parse_selector_list(v, error);
}

TEST(Selector, ComputesSpecificity) {
  struct Case {
    std::string_view text;
    std::uint32_t ids, classes, types;
  };
  const Case cases[] = {
      {"*", 0, 0, 0},
      {"div", 0, 0, 1},
      {"div p.a", 0, 1, 2},
      {"#x .a[b] > p:first-child", 1, 3, 1},
      {":not(#x, .y) span", 1, 0, 1},
      {":is(.a, #b)", 1, 0, 0},
      {":where(#a .b) p", 0, 0, 1},
      {"li:nth-child(2n+1 of .a)", 0, 2, 1},
      {"p::before", 0, 0, 2},
      {"::after", 0, 0, 1},  // a lone pseudo-element, as Tailwind's reset writes "*, ::before, ::after"
      {"a:hover", 0, 1, 1},
  };
  for (const Case& c : cases) {
    auto list = parse(c.text);
    ASSERT_TRUE(list.has_value()) << c.text;
    const Specificity& s = list->selectors[0].specificity;
    EXPECT_EQ(s.ids, c.ids) << c.text;
    EXPECT_EQ(s.classes, c.classes) << c.text;
    EXPECT_EQ(s.types, c.types) << c.text;
  }
}

TEST(Selector, RejectsInvalidSelectors) {
  for (std::string_view text : {"", ">", "a >", "a > > b", ".", "#1x", "a:unknown", "a:nth-child(x)", "[=x]",
                                "[a~x]", "[a=]", "[a=b c]", "a::before b", "a, ", "{", "div:before:after",
                                "p::after::before", "p::first-line:first-letter"}) {
    std::string error;
    EXPECT_FALSE(parse(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  EXPECT_TRUE(parse("li::before::marker", nullptr).has_value()) << "a marker of generated content";
}

class SelectorMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = dom::parse_html(
        R"(<div id="top" class="box main" lang="en-GB" data-x="Hello World">
             <p id="p1" class="a">1</p>
             <p id="p2">2</p>
             <span id="s3" class="a b">3</span>
             <p id="p4" class="a"><em id="e">x</em></p>
             <p id="p5"></p>
           </div>)");
    ASSERT_TRUE(parsed.has_value());
    doc_ = std::move(*parsed);
  }

  // The ids of the elements the selector matches, in document order.
  std::string matching(std::string_view text) {
    auto list = parse(text);
    if (!list) return "invalid";
    std::string out;
    for (dom::NodeId id = 0; id < doc_.nodes.size(); ++id) {
      const dom::Node& n = doc_.node(id);
      if (!n.is_element() || n.id.empty()) continue;
      if (matches_any(*list, doc_, id)) out += (out.empty() ? "" : " ") + n.id;
    }
    return out;
  }

  dom::Document doc_;
};

TEST_F(SelectorMatching, MatchesEachKindOfSelector) {
  struct Case {
    std::string_view selector, ids;
  };
  const Case cases[] = {
      {"p", "p1 p2 p4 p5"},
      {"P", "p1 p2 p4 p5"},
      {".a", "p1 s3 p4"},
      {".a.b", "s3"},
      {"#p2", "p2"},
      {"*#p2", "p2"},
      {"div em", "e"},
      {"div > em", ""},
      {"#top > .a", "p1 s3 p4"},
      {"#p1 + p", "p2"},
      {"#p1 ~ p", "p2 p4 p5"},
      {"#p2 + p", ""},
      {"[lang]", "top"},
      {"[lang=en-GB]", "top"},
      {"[lang=en-gb]", ""},
      {"[lang=en-gb i]", "top"},
      {"[lang|=en]", "top"},
      {"[class~=main]", "top"},
      {"[class~=mai]", ""},
      {"[data-x^=Hell]", "top"},
      {"[data-x$=World]", "top"},
      {"[data-x*=\"o W\"]", "top"},
      {"[data-x^=\"\"]", ""},
      {":root", ""},
      {"p:first-child", "p1"},
      {"p:last-child", "p5"},
      {"em:only-child", "e"},
      {":nth-child(odd)", "top p1 s3 e p5"},
      {"#top > :nth-child(even)", "p2 p4"},
      {"#top > :nth-child(-n+2)", "p1 p2"},
      {"#top > :nth-child(3n)", "s3"},
      {"#top > :nth-last-child(2)", "p4"},
      {"#top > :nth-child(2 of .a)", "s3"},
      {"p:first-of-type", "p1"},
      {"p:last-of-type", "p5"},
      {"span:only-of-type", "s3"},
      {"p:nth-of-type(3)", "p4"},
      {"p:empty", "p5"},
      {"p:not(.a)", "p2 p5"},
      {":is(span, em)", "s3 e"},
      {"p:hover, p:focus, p:visited, p:active", ""},
      {"p::before", ""},
      {"#p1, ::before", "p1"},  // a pseudo-element in a list spoils none of it
      {"div p, #e", "p1 p2 p4 e p5"},
  };
  for (const Case& c : cases) EXPECT_EQ(matching(c.selector), c.ids) << c.selector;
}

TEST_F(SelectorMatching, AncestorFilterOnlyEverSaysNoWhenTheAnswerIsNo) {
  auto list = parse("#top .a em, .box em, section em");
  ASSERT_TRUE(list.has_value());
  dom::NodeId em = 0;
  for (dom::NodeId id = 0; id < doc_.nodes.size(); ++id) {
    if (doc_.node(id).id == "e") em = id;
  }
  AncestorFilter filter;
  std::vector<dom::NodeId> chain;
  for (dom::NodeId a = doc_.node(em).parent; a != dom::kNoNode; a = doc_.node(a).parent) chain.push_back(a);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) filter.push(doc_.node(*it));
  EXPECT_TRUE(matches(list->selectors[0], doc_, em, &filter));
  EXPECT_TRUE(matches(list->selectors[1], doc_, em, &filter));
  EXPECT_FALSE(matches(list->selectors[2], doc_, em, &filter));
  for (dom::NodeId a : chain) filter.pop(doc_.node(a));
  EXPECT_FALSE(matches(list->selectors[0], doc_, em, &filter));
}

TEST(SelectorMatchingCost, LongDescendantChainsFailQuicklyInDeepTrees) {
  std::string html;
  for (int i = 0; i < 400; ++i) html += "<div>";
  html += "<p id=\"t\">x</p>";
  auto doc = dom::parse_html(html);
  ASSERT_TRUE(doc.has_value());
  dom::NodeId p = 0;
  for (dom::NodeId id = 0; id < doc->nodes.size(); ++id) {
    if (doc->node(id).id == "t") p = id;
  }
  // 500 "div" compounds can't fit on 400 ancestors; naive backtracking would try them all.
  std::string text;
  for (int i = 0; i < 250; ++i) text += "div ";
  text += "section p";
  auto fails = parse(text);
  ASSERT_TRUE(fails.has_value());
  std::string fits;
  for (int i = 0; i < 200; ++i) fits += "div ";
  fits += "p";
  auto ok = parse(fits);
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(matches(fails->selectors[0], *doc, p));
  EXPECT_TRUE(matches(ok->selectors[0], *doc, p));
  // Failing costs about what matching does: one walk up the ancestors, not one per way to place them.
  const auto failing = kirova::testing::thread_cpu_time([&] {
    for (int i = 0; i < 50; ++i) (void)matches(fails->selectors[0], *doc, p);
  });
  const auto matching = kirova::testing::thread_cpu_time([&] {
    for (int i = 0; i < 50; ++i) (void)matches(ok->selectors[0], *doc, p);
  });
  EXPECT_LT(kirova::testing::cost_ratio(failing, matching), 20);
  std::string too_long;
  for (int i = 0; i < 300; ++i) too_long += "a ";
  EXPECT_FALSE(parse(too_long).has_value());
}

}  // namespace
}  // namespace htmldraw::css
