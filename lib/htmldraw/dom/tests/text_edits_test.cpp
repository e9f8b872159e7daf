// New text in place of a new parse: taken only where parsing the new page gives the same tree with only
// those texts changed, which each case checks against a fresh parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmldraw/dom/document.h"
#include "htmldraw/dom/text_edits.h"

namespace htmldraw::dom {
namespace {

// Every field of the two documents, node by node.
void expect_same(const Document& got, const Document& want, const std::string& label) {
  ASSERT_EQ(got.nodes.size(), want.nodes.size()) << label;
  EXPECT_EQ(got.root, want.root) << label;
  EXPECT_EQ(got.style_texts, want.style_texts) << label;
  EXPECT_EQ(got.dropped_too_deep, want.dropped_too_deep) << label;
  for (std::size_t i = 0; i < got.nodes.size(); ++i) {
    const Node& a = got.nodes[i];
    const Node& b = want.nodes[i];
    EXPECT_TRUE(a.kind == b.kind && a.ns == b.ns && a.tag == b.tag && a.text == b.text &&
                a.parent == b.parent && a.children == b.children && a.id == b.id && a.classes == b.classes &&
                a.element_index == b.element_index && a.element_count == b.element_count &&
                a.index_in_parent == b.index_in_parent && a.attributes.size() == b.attributes.size())
        << label << ": node " << i << " \"" << a.text << "\" vs \"" << b.text << "\"";
  }
  ASSERT_EQ(got.text_sources.size(), want.text_sources.size()) << label;
  for (std::size_t i = 0; i < got.text_sources.size(); ++i) {
    EXPECT_TRUE(got.text_sources[i].node == want.text_sources[i].node &&
                got.text_sources[i].begin == want.text_sources[i].begin &&
                got.text_sources[i].end == want.text_sources[i].end)
        << label << ": source " << i;
  }
}

// Tries the edit; when taken, the document must be the new page's, else the old page's as it was.
bool try_edit(const std::string& old_html, const std::string& new_html) {
  auto doc = parse_html(old_html);
  auto fresh_old = parse_html(old_html);
  auto fresh_new = parse_html(new_html);
  EXPECT_TRUE(doc && fresh_old && fresh_new);
  if (!doc || !fresh_old || !fresh_new) return false;
  const bool taken = replace_changed_text(*doc, old_html, new_html);
  expect_same(*doc, taken ? *fresh_new : *fresh_old, old_html + " -> " + new_html);
  return taken;
}

TEST(TextEdits, TakesTextChangesAndRefusesEverythingElse) {
  struct Case {
    std::string old_html;
    std::string new_html;
    bool taken;
  };
  const Case cases[] = {
      {"<p>09:41</p>", "<p>09:42</p>", true},
      {"<p> 9:59 </p><b>x</b>", "<p> 10:00 </p><b>y</b>", true},
      {"<div><span>Mon</span> <i>12 °C</i></div>", "<div><span>Tuesday</span> <i>-3 °C</i></div>", true},
      {"<p>a</p>", "<p>a</p>", true},
      {"<p>a</p>tail", "<p>a</p>tails", true},
      {"<p class=a>x</p>", "<p class=b>x</p>", false},
      {"<p>x</p>", "<div>x</div>", false},
      {"<p>x</p>", "<p>&amp;</p>", false},
      {"<p>&amp;</p>", "<p>x</p>", false},
      {"<p>x</p>", "<p>a<b>c</b></p>", false},
      {"<p>x</p>", "<p>a<!--c--></p>", false},
      {"<p>x</p>", "<p> </p>", false},
      {"<p>x</p>", "<p></p>", false},
      {"<p> </p>", "<p>x</p>", false},
      {"<p>x</p>", "<p> x</p>", false},
      {"<p>x</p>", "<p>x\n</p>", false},
      {"<p>x</p>", "<p>x\ry</p>", false},
      {"<p>x</p>", std::string("<p>x\0y</p>", 10), false},
      {"<p>x</p>", "<p>\xff</p>", false},
      {"<p>x</p>", "<p>\xc2\x85</p>", false},
      {"<p>x</p>", "<p>\x01</p>", false},
      {"<title>a</title><p>x</p>", "<title>b</title><p>x</p>", false},
      {"<style>p{}</style><p>x</p>", "<style>q{}</style><p>x</p>", false},
      {"<xmp>a</xmp>", "<xmp>b</xmp>", false},
      {"<p>ab<b>cd</b></p>", "<p>aX<b>Yd</b></p>", true},
      {"<p>ab<b>cd</b></p>", "<p>aXYd</b></p>", false},
      {"<p>a b</p>", "<p>a<b</p>", false},
      {"<svg><text>a</text></svg>", "<svg><text>b</text></svg>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(try_edit(c.old_html, c.new_html), c.taken) << c.old_html << " -> " << c.new_html;
  }
}

// Each text node of pages where the insertion mode treats text apart, given each of a set of texts:
// whenever the new text is taken, the tree is the one a fresh parse of the new page gives.
TEST(TextEdits, WhatIsTakenIsWhatAParseGives) {
  const std::vector<std::string> pages = {
      "<!doctype html><html><head></head>x<body><p>a</p></body></html>\n",
      "<head></head> y<p>b</p>",
      "<pre>\nline</pre><pre> two</pre><listing>\nthree</listing>",
      "<table>cell<tr><td>x</td></tr> tail<colgroup>c</colgroup></table>",
      "<select><option>o</option>s</select><p>q</p>",
      "<frameset>f</frameset>",
      "<p>a<table>b</table>c</p><ul><li>one<li>two</ul>",
      "<b><i>x</b>y</i>z",
      "<p>a</p><!--c-->b<p>c</p></body>after</html>end",
      "<math><mi>m</mi></math><svg><desc>d</desc></svg>",
  };
  const std::vector<std::string> texts = {"9:41", " 9:41", "9:41 ", "\n9", "z", "",
                                          " ",    "\n",    "é",     "a<",  "&", "\xef\xbf\xbf"};
  int taken = 0;
  for (const std::string& page : pages) {
    auto doc = parse_html(page);
    ASSERT_TRUE(doc);
    for (const TextSource& source : doc->text_sources) {
      for (const std::string& text : texts) {
        std::string edited = page;
        edited.replace(source.begin, source.end - source.begin, text);
        taken += try_edit(page, edited);
      }
    }
  }
  EXPECT_GT(taken, 10);
}

}  // namespace
}  // namespace htmldraw::dom
