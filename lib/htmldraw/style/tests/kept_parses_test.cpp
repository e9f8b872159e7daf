// Styling with the parses kept from earlier pages: a page styled with them warm comes out as it does
// cold, and a sheet, style or tw text that changed since is read as it now is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmldraw/css/parse_cache.h"
#include "htmldraw/style/styled_tree.h"

namespace htmldraw::style {
namespace {

std::vector<ComputedStyle> kept_styles(const std::string& html, css::ParseCache* kept) {
  auto doc = dom::parse_html(html);
  EXPECT_TRUE(doc.has_value());
  if (!doc) return {};
  const css::StyleSheet extra = css::parse_stylesheet(".late { margin-top: 3px }");
  const css::StyleSheet* sheets[] = {&extra};
  StyledTree tree = build_styled_tree(*doc, sheets, css::Viewport{}, nullptr, kept);
  std::vector<ComputedStyle> out;
  for (const StyledNode& n : tree.nodes) out.push_back(*n.style);
  return out;
}

std::string html_of(std::string_view sheet, std::string_view style, std::string_view tw) {
  return "<style>" + std::string(sheet) + "</style><div class=\"row late\" tw=\"space-x-2 " +
         std::string(tw) + "\"><p style=\"" + std::string(style) + "\">a</p><p style=\"" +
         std::string(style) + "\">b</p><p tw=\"" + std::string(tw) + "\">c</p></div>";
}

TEST(KeptParses, AWarmPageIsStyledAsAColdOneAndAChangedTextAsItNowReads) {
  const std::string sheet =
      ":root { --gap: 7px } .row { display: flex; color: #123456 } p::before { content: 'x' }";
  const std::string style = "padding: var(--gap); color: red !important";
  const std::string tw = "p-2 text-sky-500";
  struct Case {
    const char* what;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"the same page", html_of(sheet, style, tw)},
      {"another sheet", html_of(":root { --gap: 8px } .row { display: block; color: #123456 }", style, tw)},
      {"another style attribute", html_of(sheet, "padding: var(--gap); color: blue", tw)},
      {"another tw attribute", html_of(sheet, style, "p-3 text-sky-500")},
  };
  const std::vector<ComputedStyle> first = kept_styles(cases[0].html, nullptr);
  ASSERT_EQ(first.size(),
            15u);  // html, body, div, and three p, each with its text and a ::before with its own
  css::ParseCache kept;
  EXPECT_TRUE(kept_styles(cases[0].html, &kept) == first) << "cold";
  EXPECT_GT(kept.size(), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ComputedStyle> cold = kept_styles(c.html, nullptr);
    EXPECT_TRUE(kept_styles(c.html, &kept) == cold);
    EXPECT_TRUE(kept_styles(c.html, &kept) == cold) << "again";
    if (&c != &cases[0]) {
      EXPECT_TRUE(cold != first) << "the case should change a style";
    }
  }
  EXPECT_TRUE(kept_styles(cases[0].html, &kept) == first) << "back to the first page";
}

}  // namespace
}  // namespace htmldraw::style
