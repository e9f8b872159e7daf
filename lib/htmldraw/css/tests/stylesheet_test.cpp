// Style sheets and declaration lists: lenient and strict mode, shorthands, what is kept.
#include <gtest/gtest.h>

#include <random>

#include "base/testing/cpu_time.h"
#include "htmldraw/css/stylesheet.h"

namespace htmldraw::css {
namespace {

std::string longhands(const DeclarationBlock& block) {
  std::string out;
  for (const Declaration& d : block) out += (out.empty() ? "" : " ") + d.property;
  return out;
}

TEST(StyleSheet, LenientModeDropsWhatItCannotReadAndKeepsTheRest) {
  StyleSheet sheet = parse_stylesheet(
      "p { color: red; colour: blue; width: -5px; height: 10px }\n"
      "a:unknown { color: red }\n"
      "} div { margin: 0 }\n"
      "@media (max-width: 100px) { .x { color: red } }\n"
      "@keyframes k { from { color: red } }\n"
      "@font-face { font-family: X }\n"
      "span { color: red");
  ASSERT_EQ(sheet.rules.size(), 3u);
  EXPECT_EQ(longhands(*sheet.rules[0].declarations), "color height");
  EXPECT_EQ(longhands(*sheet.rules[1].declarations), "color");
  EXPECT_EQ(sheet.rules[1].media.size(), 1u);
  // The unclosed last rule still counts, as a browser treats it.
  EXPECT_EQ(sheet.rules[2].selectors.selectors[0].compounds[0].simple[0].name, "span");
}

TEST(StyleSheet, StrictModeGivesTheFirstProblemWithItsPlace) {
  struct Case {
    std::string_view text, error;
  };
  const Case cases[] = {
      {"p { color: red }\na { color: blu }", "line 2, column 5: \"blu\" isn't a value color can take"},
      {"p { color red }", "line 1, column 5: expected \":\" after \"color\""},
      {"p {\n  width: 10 }", "line 2, column 3: \"10\" isn't a value width can take"},
      {"p:hovr { color: red }",
       "line 1, column 1: \"p:hovr\" isn't a valid selector: \":hovr\" isn't a pseudo-class the renderer "
       "knows"},
      {"p { color: red", "line 1, column 3: \"{\" isn't closed"},
      {"p { color: \"red }", "line 1, column 12: a string isn't closed"},
      {"p { margin: }", "line 1, column 5: \"margin\" has no value"},
      {"/* open", "line 1, column 1: a comment isn't closed"},
      {"@meda screen { }", "line 1, column 1: @meda isn't an at-rule the renderer knows"},
      {"p { color: red } }", "line 1, column 18: a \"}\" that closes nothing"},
      {"p { 12px: x }", "line 1, column 5: expected a property name, found \"12px\""},
  };
  for (const Case& c : cases) {
    auto sheet = parse_stylesheet_strict(c.text);
    ASSERT_FALSE(sheet.has_value()) << c.text;
    EXPECT_EQ(sheet.error().to_string().substr(0, c.error.size()), c.error) << c.text;
  }
}

TEST(StyleSheet, StrictModeAcceptsWhatItDeliberatelyIgnores) {
  for (std::string_view text :
       {"@import url(x.css); p { color: red }", "@font-face { font-family: X; src: url(x) }",
        "@keyframes spin { from { transform: rotate(0) } to { transform: rotate(1turn) } }",
        "p { transition: all 1s; animation: x 1s; cursor: pointer }", "p:hover { color: red }",
        "@media print { p { color: red } }", "@supports (display: grid) { p { display: grid } }",
        "p { color: var(--nope) }", ":root { --x: { a: b }; --y: ; }", "@layer base { p { margin: 0 } }",
        ""}) {
    auto sheet = parse_stylesheet_strict(text);
    EXPECT_TRUE(sheet.has_value()) << text << ": " << (sheet ? "" : sheet.error().to_string());
  }
}

TEST(DeclarationList, TellsWhetherAnythingOfADeclarationIsKept) {
  struct Case {
    std::string_view text;
    bool parses;
    std::string_view kept;
  };
  const Case cases[] = {
      {"color: red", true, "color"},
      {"Color: Red", true, "color"},
      {"colour: red", true, ""},
      {"-webkit-appearance: none", true, ""},
      {"transition: opacity 1s", true, ""},
      {"--accent: #ff375f", true, "--accent"},
      {"color: red !important", true, "color"},
      {"color: 12px", false, ""},
      {"margin: 1px 2px 3px 4px 5px", false, ""},
      {"margin: 0 auto", true, "margin-top margin-right margin-bottom margin-left"},
      {"padding: var(--p)", true, "padding-top padding-right padding-bottom padding-left"},
      {"border: 1px solid red", true,
       "border-top-width border-top-style border-top-color border-right-width border-right-style "
       "border-right-color border-bottom-width border-bottom-style border-bottom-color border-left-width "
       "border-left-style border-left-color"},
      {"flex: 1", true, "flex-grow flex-shrink flex-basis"},
      {"gap: 4px 8px", true, "row-gap column-gap"},
      {"font: italic bold 12px/30px Georgia, serif", true,
       "font-style font-weight font-size line-height font-family font-variant-numeric font-variant-ligatures "
       "font-variant-caps font-variant-alternates font-feature-settings"},
      {"background: url(data:image/svg+xml;utf8,x) no-repeat center / cover, #123", true,
       "background-color background-image background-position background-size background-repeat "
       "background-origin "
       "background-clip"},
      {"box-shadow: 0 0 4px rgba(0,0,0,.5)", true, "box-shadow"},
      {"-webkit-line-clamp: 2", true, "-webkit-line-clamp"},
      {"word-wrap: break-word", true, "overflow-wrap"},
      {"place-items: center", true, "align-items justify-items"},
      {"inset: 0", true, "top right bottom left"},
      {"overflow: hidden", true, "overflow-x overflow-y"},
  };
  for (const Case& c : cases) {
    auto block = parse_declaration_list_strict(c.text);
    ASSERT_EQ(block.has_value(), c.parses) << c.text << (block ? "" : ": " + block.error().to_string());
    if (block) {
      EXPECT_EQ(longhands(*block), c.kept) << c.text;
    }
  }
}

TEST(DeclarationList, ExpandsShorthandsIntoTheRightValues) {
  DeclarationBlock block =
      parse_declaration_list("margin: 1px 2px 3px; flex: 2 3 10px; border-radius: 1px 2px / 3px");
  ASSERT_EQ(block.size(), 11u);
  auto px = [&](std::size_t i, std::size_t n = 0) { return block[i].parsed->numbers[n].value; };
  EXPECT_EQ(px(0), 1);   // top
  EXPECT_EQ(px(1), 2);   // right
  EXPECT_EQ(px(2), 3);   // bottom
  EXPECT_EQ(px(3), 2);   // left copies right
  EXPECT_EQ(px(4), 2);   // grow
  EXPECT_EQ(px(5), 3);   // shrink
  EXPECT_EQ(px(6), 10);  // basis
  EXPECT_EQ(px(7, 0), 1);
  EXPECT_EQ(px(7, 1), 3);
  EXPECT_EQ(px(8, 0), 2);
  EXPECT_EQ(px(9, 0), 1);
}

TEST(StyleSheet, AMegabyteOfBrokenCssFinishesQuickly) {
  const auto broken = [](std::size_t size) {
    std::mt19937 random(7);
    const std::string_view pieces[] = {"{",    "}",     "(",       ")",      "[",          "]", ";",  ":",
                                       "a",    ".b",    "#c",      "@media", "\"",         "'", "/*", "*/",
                                       "url(", "calc(", "var(--x", ",",      "!important", " ", "\n", "\\",
                                       "-",    "1px",   "%",       "color",  "margin"};
    std::string text;
    while (text.size() < size) text += pieces[random() % std::size(pieces)];
    return text;
  };
  std::expected<StyleSheet, SyntaxError> strict;
  const auto parse_all = [&strict](const std::string& css) {
    StyleSheet lenient = parse_stylesheet(css);
    strict = parse_stylesheet_strict(css);
    DeclarationBlock inline_block = parse_declaration_list(css);
  };
  parse_all(broken(1 << 20));
  EXPECT_FALSE(strict.has_value());
  // Eight times the text costs about eight times as much (64 if broken pieces were read again). Both
  // sizes are small enough that their tokens stay in the caches: past them, memory alone costs more per
  // byte.
  const std::string text = broken(1 << 17), eighth = broken(1 << 14);
  const auto whole = kirova::testing::thread_cpu_time([&] { parse_all(text); });
  const auto part = kirova::testing::thread_cpu_time([&] { parse_all(eighth); });
  EXPECT_LT(kirova::testing::cost_ratio(whole, part), 24);
}

}  // namespace
}  // namespace htmldraw::css
