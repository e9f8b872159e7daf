// The cascade end to end: user-agent defaults, origins, importance, specificity, order,
// inheritance, var(), computed values, and the shape of the styled tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "htmldraw/style/styled_tree.h"

namespace htmldraw::style {
namespace {

// Each test turns a small page, and often a sheet, into a styled tree and compares computed values
// on elements it looks up by id. style_page parses both inputs, puts the document into a heap-held
// Styled and builds the tree from it there. A tree node names its element by an index into the
// document, so the two are kept and passed around together, and find reads an id through that
// index. style_of wraps these steps for tests that need just one element's values. Tests that
// compare style addresses or walk the tree hold on to the whole Styled instead.
struct Styled {
  dom::Document document;
  StyledTree tree;
};

// The document is moved to its final place before the tree is built, so anything the tree refers
// to in it keeps its address after the return. The parsed sheet is a local and dies here, while
// the tests go on reading the tree: a tree that kept pointers into the sheet would leave them
// dangling.
std::unique_ptr<Styled> style_page(std::string_view html, std::string_view css = "",
                                   css::Viewport viewport = css::Viewport{}) {
  auto styled = std::make_unique<Styled>();
  auto doc = dom::parse_html(html);
  EXPECT_TRUE(doc.has_value());
  styled->document = std::move(*doc);
  css::StyleSheet sheet = css::parse_stylesheet(css);
  const css::StyleSheet* sheets[] = {&sheet};
  styled->tree = build_styled_tree(styled->document, sheets, viewport);
  return styled;
}

// Walks the nodes in storage order and returns the first match. Text nodes are passed over because
// they stand for text and not for an element. Null means that no such element has a node in the
// tree, which the display: none and display: contents checks below use as their result. The
// pointer leads into s.tree.nodes, so it holds as long as the Styled lives and its nodes aren't
// changed.
const StyledNode* find(const Styled& s, std::string_view id) {
  for (const StyledNode& n : s.tree.nodes) {
    if (!n.is_text && s.document.node(n.dom).id == id) return &n;
  }
  return nullptr;
}

// The computed style of the element with id "t".
ComputedStyle style_of(std::string_view html, std::string_view css = "") {
  auto s = style_page(html, css);
  const StyledNode* n = find(*s, "t");
  EXPECT_NE(n, nullptr) << html;
  // The style goes back by value because the tree dies with s at the end of this function. When
  // the element is missing, the check above has already failed, and a default style lets the
  // caller go on without reading through null.
  return n != nullptr ? *n->style : ComputedStyle{};
}

// light-dark() picks by the element's colour scheme wherever a colour is read.
TEST(Cascade, LightDarkFollowsTheColorSchemeInEveryColor) {
  const std::string pick = "light-dark(#fff,#010203)";
  const ComputedStyle s =
      style_of("<div id='t' style='color-scheme:dark;color:" + pick + ";border:1px solid " + pick +
               ";background-color:" + pick + ";text-decoration-color:" + pick +
               ";-webkit-text-fill-color:" + pick + ";-webkit-text-stroke-color:" + pick +
               ";outline-color:" + pick + ";column-rule-color:" + pick + "'>x</div>");
  // #010203 is the second argument of light-dark(), the one for a dark scheme. The scheme is set
  // in the same style attribute as the colours, so it has to be known before they are resolved; a
  // white result would mean that a property read its colour without it.
  const Color dark = Color::rgba(1, 2, 3);
  EXPECT_EQ(s.color, dark);
  EXPECT_EQ(s.border_top.color, dark);
  EXPECT_EQ(s.background_color, dark);
  EXPECT_EQ(s.text_decoration.color, dark);
  EXPECT_EQ(s.text_fill_color, dark);
  EXPECT_EQ(s.text_stroke_color, dark);
  EXPECT_EQ(s.outline.color, dark);
  EXPECT_EQ(s.column_rule.color, dark);
}

TEST(Cascade, UserAgentDefaults) {
  auto s = style_page(
      R"(<h1 id="h">x</h1><p id="p">y</p><ul id="u"><li id="l">z</li></ul><span id="s"><b id="b">b</b><i id="i">i</i></span>)");
  // The markup names no body, so it is reached by position, as the first styled child of the root.
  const ComputedStyle& body = *s->tree.node(s->tree.node(s->tree.root).children[0]).style;
  EXPECT_EQ(body.display, Display::block);
  EXPECT_EQ(body.margin_top.px, 8);
  const ComputedStyle& h1 = *find(*s, "h")->style;
  EXPECT_EQ(h1.font_size, 32);
  EXPECT_EQ(h1.font_weight, 700);
  // The margin is in em and so counts from the heading's own 32px, not from the 16px around it:
  // 0.67 * 32 = 21.44.
  EXPECT_FLOAT_EQ(h1.margin_top.px, 0.67f * 32);
  EXPECT_EQ(find(*s, "p")->style->margin_bottom.px, 16);
  EXPECT_EQ(find(*s, "u")->style->padding_left.px, 40);
  EXPECT_EQ(find(*s, "l")->style->display, Display::list_item);
  EXPECT_EQ(find(*s, "s")->style->display, Display::inline_);
  EXPECT_EQ(find(*s, "b")->style->font_weight, 700);
  EXPECT_EQ(find(*s, "i")->style->font_style, FontStyle::italic);
}

// In each case red marks the declaration that has to lose and green the one that has to win. A
// result that is neither, such as inherited black or the user agent's link colour, fails the first
// check, while a red one fails both.
TEST(Cascade, ImportanceSpecificityAndOrderPickTheWinner) {
  struct Case {
    std::string_view name, html, css;
    Color expected;
  };
  const Color red = Color::rgba(255, 0, 0), green = Color::rgba(0, 128, 0);
  // Specificity is compared column by column and not as a sum: .c.c.c has three classes, yet loses
  // to the single id in #t. The two media cases depend on the default viewport being wider than
  // 600px, so that max-width: 600px fails and min-width: 600px holds. An invalid colour is dropped
  // at parsing and so doesn't take part in the contest at all.
  const Case cases[] = {
      {"later wins", R"(<p id="t">x</p>)", "p { color: red } p { color: green }", green},
      {"id beats class", R"(<p id="t" class="c">x</p>)", "#t { color: green } .c.c.c { color: red }", green},
      {"class beats type", R"(<p id="t" class="c">x</p>)", ".c { color: green } body p { color: red }",
       green},
      {"important beats specificity", R"(<p id="t">x</p>)", "p { color: green !important } #t { color: red }",
       green},
      {"inline beats id", R"(<p id="t" style="color: green">x</p>)", "#t { color: red }", green},
      {"important beats inline", R"(<p id="t" style="color: red">x</p>)", "p { color: green !important }",
       green},
      {"inline important beats important", R"(<p id="t" style="color: green !important">x</p>)",
       "#t { color: red !important }", green},
      {"author beats user agent", R"(<a id="t" href="x">x</a>)", "a { color: green }", green},
      {"invalid value leaves the earlier one", R"(<p id="t">x</p>)",
       "p { color: green } p { color: nonsense }", green},
      {"media that doesn't match is skipped", R"(<p id="t">x</p>)",
       "p { color: green } @media (max-width: 600px) { p { color: red } }", green},
      {"media that matches applies", R"(<p id="t">x</p>)",
       "p { color: red } @media (min-width: 600px) { p { color: green } }", green},
      {"hover never applies", R"(<p id="t">x</p>)", "p { color: green } p:hover { color: red }", green},
      {"a later shorthand resets its longhand", R"(<p id="t">x</p>)",
       "p { border-top-color: red; border: 1px solid green }", green},
  };
  for (const Case& c : cases) {
    ComputedStyle s = style_of(c.html, c.css);
    // The case about the border is told apart by the word "shorthand" in its name. Renaming it
    // would make the loop read the text colour, which that case doesn't set, and a new case with
    // that word in its name would have its border checked instead.
    Color actual =
        std::string_view(c.name).find("shorthand") != std::string_view::npos ? s.border_top.color : s.color;
    EXPECT_EQ(actual, c.expected) << c.name;
    EXPECT_NE(actual, red) << c.name;
  }
}

// The smaller medium applies when the family list is exactly the generic monospace. A size follows
// the keywords while it comes from one, directly or through em, percentages or smaller on top of
// it; px, rem and calc() end that, and from then on switching the family leaves the size alone.
TEST(Cascade, MonospaceAloneHasTheBrowsersSmallerMediumWhileTheSizeFollowsKeywords) {
  // Computed font sizes headless Chromium gave for the same markup.
  struct Case {
    const char* html;
    float px;
  };
  // With a size that follows the keywords, changing the family rescales it by 13/16 or back. Large
  // is 18px, 2em of it is 36px, and the code element inside gets 36 * 13 / 16 = 29.25. The other
  // way round, 1.25em in monospace is 16.25px, and a sans-serif child gets 16 * 1.25 = 20. In
  // calc(1em + 2px) the em counts as the full 16px, which gives 18.
  const Case cases[] = {
      {R"(<code id="t">x</code>)", 13},
      {R"(<pre id="t">x</pre>)", 13},
      {R"(<span id="t" style="font-family: monospace, monospace">x</span>)", 16},
      {R"(<span id="t" style="font-family: 'Courier New', monospace">x</span>)", 16},
      {R"(<span id="t" style="font-family: ui-monospace">x</span>)", 16},
      {R"(<span id="t" style="font-family: monospace; font-size: 1.25em">x</span>)", 16.25f},
      {R"(<span id="t" style="font-family: monospace; font-size: xx-small">x</span>)", 9},
      {R"(<span id="t" style="font-family: monospace; font-size: x-small">x</span>)", 9},
      {R"(<span id="t" style="font-family: monospace; font-size: small">x</span>)", 10},
      {R"(<span id="t" style="font-family: monospace; font-size: medium">x</span>)", 13},
      {R"(<span id="t" style="font-family: monospace; font-size: large">x</span>)", 16},
      {R"(<span id="t" style="font-family: monospace; font-size: x-large">x</span>)", 20},
      {R"(<span id="t" style="font-family: monospace; font-size: xx-large">x</span>)", 26},
      {R"(<span id="t" style="font-family: monospace; font-size: xxx-large">x</span>)", 40},
      {R"(<span id="t" style="font-family: monospace; font-size: 150%">x</span>)", 19.5f},
      {R"(<span id="t" style="font-family: monospace; font-size: smaller">x</span>)", 16 / 1.2f * 13 / 16},
      {R"~(<span id="t" style="font-family: monospace; font-size: calc(1em + 2px)">x</span>)~", 18},
      {R"(<div style="font-size: 20px"><code id="t">x</code></div>)", 20},
      {R"(<div style="font-size: 20px"><span id="t" style="font-family: monospace; font-size: 1.25em">x</span></div>)",
       25},
      {R"(<div style="font-size: 1.25em"><code id="t">x</code></div>)", 16.25f},
      {R"(<div style="font-size: large"><div style="font-size: 2em"><code id="t">x</code></div></div>)",
       29.25f},
      {R"(<div style="font-size: 1rem"><code id="t">x</code></div>)", 16},
      {R"(<div style="font-size: smaller"><code id="t">x</code></div>)", 16 / 1.2f * 13 / 16},
      {R"(<div style="font-family: monospace"><span id="t" style="font-size: 1.25em">x</span></div>)",
       16.25f},
      {R"(<div style="font-family: monospace"><span id="t" style="font-family: 'JetBrains Mono'">x</span></div>)",
       16},
      {R"(<code><span id="t" style="font-family: sans-serif">x</span></code>)", 16},
      {R"(<code style="font-size: 2em"><span id="t">x</span></code>)", 26},
      {R"(<div style="font-family: monospace; font-size: 1.25em"><span id="t" style="font-family: sans-serif">x</span></div>)",
       20},
      {R"(<div style="font-family: monospace; font-size: 20px"><span id="t" style="font-family: sans-serif">x</span></div>)",
       20},
  };
  for (const Case& c : cases) {
    // The comparison allows for float rounding, since sizes such as 16 / 1.2 * 13 / 16 have no
    // exact float value.
    EXPECT_FLOAT_EQ(style_of(c.html).font_size, c.px) << c.html;
  }
}

// Four levels of keywords are checked against the parent's computed values, not its declared ones.
// Element b sets its own font size and line height, so its children show whether they start from
// those results or go back to what a declared.
TEST(Cascade, InheritanceAndCssWideKeywords) {
  auto s = style_page(
      R"(<div id="a"><div id="b"><p id="c">x</p><span id="d">y</span><span id="e">z</span></div></div>)",
      "#a { color: rgb(1,2,3); font-size: 20px; line-height: 1.5; padding: 5px; border: 2px solid }"
      "#b { font-size: 2em; line-height: 150% }"
      "#c { padding: inherit; color: initial; font-size: 50% }"
      "#d { color: unset; padding: unset; font-size: larger }"
      "#e { border: inherit; font: 12px serif }");
  const ComputedStyle& b = *find(*s, "b")->style;
  EXPECT_EQ(b.color, Color::rgba(1, 2, 3));
  // The em in font-size counts from the parent's size, so 2em of a's 20px is 40.
  EXPECT_EQ(b.font_size, 40);
  EXPECT_EQ(b.padding_top.px, 0);  // padding isn't inherited
  EXPECT_EQ(b.line_height.kind, LineHeight::Kind::px);
  EXPECT_EQ(b.line_height.value, 60);  // 150% of its own 40px, inherited as a length
  const ComputedStyle& c = *find(*s, "c")->style;
  EXPECT_EQ(c.padding_top.px, 0);  // inherits b's zero
  // The initial value is black, which shows that initial cuts off the rgb(1,2,3) that would
  // otherwise come down from a.
  EXPECT_EQ(c.color, Color::rgba(0, 0, 0));
  // A percentage in font-size is of the parent's 40px, so 50% gives 20. The line height checked
  // next stays at 60 because it came down as a length, not as a factor to be applied to the new
  // size.
  EXPECT_EQ(c.font_size, 20);
  EXPECT_EQ(c.line_height.value, 60);
  const ComputedStyle& d = *find(*s, "d")->style;
  // For an inherited property unset means inherit, so the colour passes from a through b to here,
  // while padding: unset in the same rule goes to the initial value.
  EXPECT_EQ(d.color, Color::rgba(1, 2, 3));
  // The keyword larger multiplies the parent's size by 1.2: 40 * 1.2 = 48.
  EXPECT_FLOAT_EQ(d.font_size, 48);
  const ComputedStyle& e = *find(*s, "e")->style;
  EXPECT_EQ(e.border_top.width, 0);  // b has no border to inherit
  EXPECT_EQ(e.font_size, 12);
  EXPECT_EQ(e.font_family, std::vector<std::string>{"serif"});
  EXPECT_EQ(e.line_height.kind, LineHeight::Kind::normal);  // the font shorthand resets it
  const ComputedStyle& a = *find(*s, "a")->style;
  // A line height without a unit stays a number, so that each descendant that inherits it can
  // multiply it by its own font size. Element b overrides it, which is why it has to be read on a
  // itself.
  EXPECT_EQ(a.line_height.kind, LineHeight::Kind::number);
  EXPECT_EQ(a.border_left.color, Color::rgba(1, 2, 3));  // currentColor
}

TEST(Cascade, CustomPropertiesAndVar) {
  struct Case {
    std::string_view name, css;
    // The width the element should get, or a negative number when it should be auto. Auto is what
    // unset gives for width, since width isn't inherited.
    float width_px;
  };
  // A declaration with var() can't be judged when it is parsed, so it wins the cascade first and
  // is substituted afterwards. That is why width: 50px doesn't come back when var(--nope) fails:
  // it has already lost, and the width becomes unset. In a cycle every property that takes part is
  // invalid, so var(--a, 5px) uses its fallback.
  const Case cases[] = {
      {"plain", ":root { --w: 10px } #t { width: var(--w) }", 10},
      {"inherited through elements", "body { --w: 11px } #t { width: var(--w) }", 11},
      {"fallback", "#t { width: var(--nope, 12px) }", 12},
      {"nested fallback", "#t { --b: 13px; width: var(--a, var(--b)) }", 13},
      {"fallback with commas", "#t { margin: var(--nope, 1px 14px) }", 0},
      {"in calc", ":root { --n: 3 } #t { width: calc(var(--n) * 5px) }", 15},
      {"reference to another", "#t { --a: 16px; --b: var(--a); width: var(--b) }", 16},
      {"overridden on the element", ":root { --w: 1px } #t { --w: 17px; width: var(--w) }", 17},
      {"missing without fallback is unset", "#t { width: 50px; width: var(--nope) }", -1},
      {"cycle makes the properties invalid", "#t { --a: var(--b); --b: var(--a); width: var(--a, 5px) }", 5},
      {"self reference is invalid", "#t { --a: var(--a); width: var(--a) }", -1},
      {"in a shorthand", ":root { --p: 18px } #t { padding: var(--p) 2px; width: 18px }", 18},
      {"case-sensitive names", ":root { --W: 1px; --w: 19px } #t { width: var(--w) }", 19},
      {"var of an invalid type falls back to unset", ":root { --w: red } #t { width: var(--w) }", -1},
  };
  for (const Case& c : cases) {
    ComputedStyle s = style_of(R"(<div><div id="t">x</div></div>)", c.css);
    if (c.width_px < 0) {
      EXPECT_TRUE(s.width.is_auto()) << c.name;
    } else if (std::string_view(c.name) == "fallback with commas") {
      EXPECT_EQ(s.margin_top.px, 1) << c.name;
      EXPECT_EQ(s.margin_right.px, 14) << c.name;
    } else {
      EXPECT_TRUE(s.width.is_fixed()) << c.name;
      EXPECT_FLOAT_EQ(s.width.px, c.width_px) << c.name;
    }
  }
  // The table's shorthand case looks at the width alone, so the padding is checked here. The
  // substitution has to happen before the shorthand is split: 18px 2px then gives 18 at the top
  // and 2 at the left.
  ComputedStyle s = style_of(R"(<p id="t">x</p>)", ":root { --p: 18px } #t { padding: var(--p) 2px }");
  EXPECT_EQ(s.padding_top.px, 18);
  EXPECT_EQ(s.padding_left.px, 2);
  ComputedStyle parent_colour = style_of(R"html(<div style="color: rgb(9,9,9)"><p id="t">x</p></div>)html",
                                         "#t { color: var(--nope) }");
  EXPECT_EQ(parent_colour.color, Color::rgba(9, 9, 9));  // unset on an inherited property inherits
}

// Each property refers twice to the one before it, so the text doubles at every step. Starting
// from ten tokens, --v29 would expand to 10 * 2^29, over five thousand million tokens.
// Substitution without a limit would run out of time or memory, so coming to an end at all is a
// large part of what is tested.
TEST(Cascade, ExponentialVarReferencesAreCut) {
  std::string css = ":root { --v0: x x x x x x x x x x;";
  for (int i = 1; i < 30; ++i) {
    css += " --v" + std::to_string(i) + ": var(--v" + std::to_string(i - 1) + ") var(--v" +
           std::to_string(i - 1) + ");";
  }
  css += "} #t { width: var(--v29, 3px); }";
  ComputedStyle s = style_of(R"(<p id="t">x</p>)", css);
  // Either outcome of the cut is accepted: the whole declaration becomes invalid and the width is
  // auto, or --v29 alone counts as invalid and the 3px fallback is used.
  EXPECT_TRUE(s.width.is_auto() || s.width.px == 3);
}

TEST(ComputedValues, ResolvesLengthsAndKeepsPercentages) {
  // The first two values are the width and the height, so 10vh below is a tenth of 500.
  css::Viewport viewport{1000, 500, 16, 1};
  auto s = style_page(R"(<div id="t">x</div>)",
                      "html { font-size: 20px } #t { font-size: 10px; width: calc(100% - 2em); height: 10vh;"
                      " min-width: 2rem; max-width: min(50%, 300px); margin: 0 auto; padding: 5%;"
                      " border: 0.5px solid; border-bottom: 2.7px dashed red; border-left-style: none;"
                      " border-radius: 50% / 10px; flex: 1; gap: 1em 2px; letter-spacing: 0.1em;"
                      " line-height: 2em; opacity: 50%; z-index: 3; order: -1 }",
                      viewport);
  const ComputedStyle& t = *find(*s, "t")->style;
  // The two parts of calc(100% - 2em) are kept side by side, because the width that the percentage
  // refers to isn't known until layout. The em part is already resolved against the element's own
  // 10px, which gives -20.
  EXPECT_EQ(t.width.px, -20);
  EXPECT_EQ(t.width.percent, 100);
  EXPECT_EQ(t.height.px, 50);
  // A rem counts from the html element's 20px, not from the element's own 10px or the usual 16px,
  // so 2rem is 40.
  EXPECT_EQ(t.min_width.px, 40);
  // With a percentage inside, min() has to be kept whole and decided for each base it is given.
  // For 400 the half is 200, which is below 300; for 1000 the half is 500, so the 300px limit
  // wins.
  EXPECT_EQ(t.max_width.resolve(400), 200);
  EXPECT_EQ(t.max_width.resolve(1000), 300);
  EXPECT_TRUE(t.margin_left.is_auto());
  EXPECT_EQ(t.margin_top.px, 0);
  EXPECT_EQ(t.padding_top.percent, 5);
  // Border widths become whole pixels. A width between 0 and 1 goes up to 1, so that a thin border
  // doesn't vanish, and a larger one is rounded down, as 2.7 to 2 below.
  EXPECT_EQ(t.border_top.width, 1);
  EXPECT_EQ(t.border_top.color, Color::rgba(0, 0, 0));
  EXPECT_EQ(t.border_bottom.width, 2);
  EXPECT_EQ(t.border_bottom.style, BorderStyle::dashed);
  // A border whose style is none computes to width 0, even though the border shorthand gave this
  // side a width.
  EXPECT_EQ(t.border_left.width, 0);
  // The radii before the slash are horizontal and those after it vertical, so one corner can mix a
  // percentage with a length.
  EXPECT_EQ(t.radius_top_left.horizontal.percent, 50);
  EXPECT_EQ(t.radius_top_left.vertical.px, 10);
  EXPECT_EQ(t.flex_grow, 1);
  EXPECT_EQ(t.flex_shrink, 1);
  EXPECT_EQ(t.flex_basis.percent, 0);
  // flex: 1 makes the basis 0% and not auto. A percentage of zero alone might not tell the two
  // apart, so the kind is checked as well.
  EXPECT_TRUE(t.flex_basis.is_fixed());
  // The gap shorthand takes the row gap first, then the column gap; 1em is the element's own 10px.
  EXPECT_EQ(t.row_gap.px, 10);
  EXPECT_EQ(t.column_gap.px, 2);
  EXPECT_FLOAT_EQ(t.letter_spacing, 1);
  EXPECT_EQ(t.line_height.value, 20);
  EXPECT_EQ(t.opacity, 0.5f);
  EXPECT_EQ(t.z_index, 3);
  // Whether z-index is auto is held in a flag of its own, apart from the number, so code that
  // reads z_index has to look at both.
  EXPECT_FALSE(t.z_index_auto);
  EXPECT_EQ(t.order, -1);
}

TEST(ComputedValues, KeywordsAndTextProperties) {
  ComputedStyle t = style_of(
      R"(<div id="t">x</div>)",
      "#t { display: inline-flex; flex-flow: column wrap; justify-content: space-between; align-items: "
      "center;"
      " align-self: last baseline; place-content: end; font-family: \"Inter Display\", JetBrains Mono, "
      "sans-serif;"
      " font-weight: 650; font-variant-numeric: tabular-nums slashed-zero; text-transform: uppercase;"
      " white-space: nowrap; overflow: hidden; text-overflow: ellipsis; text-align: center;"
      " background: linear-gradient(red, blue), #102030; box-shadow: 0 0 2px black; -webkit-line-clamp: 2;"
      " text-decoration: underline red; visibility: hidden; box-sizing: border-box; position: absolute; "
      "inset: 1px; content: 'x' attr(Data-K) }");
  EXPECT_EQ(t.display, Display::flex);  // absolutely positioned, so blockified
  EXPECT_EQ(t.flex_direction, FlexDirection::column);
  EXPECT_EQ(t.flex_wrap, FlexWrap::wrap);
  // place-content comes later in the rule and sets both content alignments, so its end replaces
  // the earlier space-between.
  EXPECT_EQ(t.justify_content, Align::end);
  EXPECT_EQ(t.align_content, Align::end);
  EXPECT_EQ(t.align_items, Align::center);
  EXPECT_EQ(t.align_self, Align::last_baseline);
  // The words of an unquoted family name are joined with a space, so JetBrains Mono is one family
  // and not two.
  EXPECT_EQ(t.font_family, (std::vector<std::string>{"Inter Display", "JetBrains Mono", "sans-serif"}));
  EXPECT_EQ(t.font_weight, 650);
  EXPECT_TRUE(t.font_variant_numeric.tabular_nums);
  EXPECT_TRUE(t.font_variant_numeric.slashed_zero);
  EXPECT_EQ(t.text_transform, TextTransform::uppercase);
  EXPECT_EQ(t.white_space, WhiteSpace::nowrap);
  EXPECT_EQ(t.overflow_x, Overflow::hidden);
  EXPECT_EQ(t.overflow_y, Overflow::hidden);
  EXPECT_EQ(t.text_overflow, TextOverflow::ellipsis);
  EXPECT_EQ(t.text_align, TextAlign::center);
  // The colour comes from the last layer of the background shorthand, the one place where the
  // syntax allows it.
  EXPECT_EQ(t.background_color, Color::rgba(0x10, 0x20, 0x30));
  ASSERT_EQ(t.background_image.layers.size(), 2u);
  ASSERT_TRUE(t.background_image.layers[0].gradient);
  EXPECT_EQ(t.background_image.layers[0].gradient->stops.size(), 2u);
  // The last layer holds nothing but a colour, yet it still counts as a layer, with none for its
  // image. This keeps the image list as long as the lists for position, size and the rest.
  EXPECT_TRUE(t.background_image.layers[1].is_none());
  ASSERT_EQ(t.box_shadow.shadows.size(), 1u);
  // The blur is kept as a css length and not as a number, so it has to be resolved before
  // comparing. An empty context is enough because the value is in px.
  EXPECT_EQ(css::resolve_length(t.box_shadow.shadows[0].blur, {}).px, 2);
  EXPECT_EQ(t.box_shadow.shadows[0].color, (css::ColorValue{0, 0, 0, 1, false}));
  EXPECT_EQ(t.webkit_line_clamp, 2);
  EXPECT_TRUE(t.text_decoration.underline);
  EXPECT_EQ(t.text_decoration.color, Color::rgba(255, 0, 0));
  EXPECT_EQ(t.visibility, Visibility::hidden);
  EXPECT_EQ(t.box_sizing, BoxSizing::border_box);
  EXPECT_EQ(t.position, Position::absolute);
  EXPECT_EQ(t.left.px, 1);
  EXPECT_EQ(t.content.kind, css::Content::Kind::items);
  // The attribute name in attr() is lowercased, as HTML does with the attribute names it parses,
  // so Data-K finds data-k.
  EXPECT_EQ(t.content.items, (std::vector<css::ContentItem>{{css::ContentItem::Kind::string, "x"},
                                                            {css::ContentItem::Kind::attribute, "data-k"}}));
}

// The page has one child for each way an element can meet the tree: an ordinary one, one whose box
// is left out while its children stay, one that goes with all it contains, and bare text.
TEST(StyledTree, LeavesOutDisplayNoneSplicesContentsAndBlockifiesFlexItems) {
  auto s = style_page(
      R"(<div id="f"><span id="a">a</span><div id="c"><span id="b">b</span></div><p id="n">gone<b>x</b></p>text</div>)",
      "#f { display: flex } #c { display: contents; color: red } #n { display: none }");
  const StyledNode* f = find(*s, "f");
  ASSERT_NE(f, nullptr);
  // Null is the wanted answer here, for different reasons: n is gone with its subtree, while c has
  // merely no node of its own and its child b takes its place.
  EXPECT_EQ(find(*s, "n"), nullptr);
  EXPECT_EQ(find(*s, "c"), nullptr);
  // The three children are a, then b in the place where c stood, then the text, so document order
  // survives the splicing.
  ASSERT_EQ(f->children.size(), 3u);
  const StyledNode& a = s->tree.node(f->children[0]);
  const StyledNode& b = s->tree.node(f->children[1]);
  const StyledNode& text = s->tree.node(f->children[2]);
  EXPECT_EQ(s->document.node(a.dom).id, "a");
  EXPECT_EQ(a.style->display, Display::block);
  EXPECT_EQ(s->document.node(b.dom).id, "b");
  EXPECT_EQ(b.style->display, Display::block);        // its box's parent is the flex container
  EXPECT_EQ(b.style->color, Color::rgba(255, 0, 0));  // but it inherits from the contents element
  // A StyledId is the index of a node in tree.nodes, so the distance of f from the start of the
  // array is its id.
  EXPECT_EQ(b.parent, static_cast<StyledId>(f - s->tree.nodes.data()));
  EXPECT_TRUE(text.is_text);
  // A text node has no rules of its own and points to the very style object of its parent; the
  // check compares addresses, not values.
  EXPECT_EQ(text.style, f->style);
}

TEST(StyledTree, TextDecorationsReachInFlowDescendants) {
  auto s = style_page(R"(<p id="p"><span id="in">a</span><span id="ib">b</span><u id="u">c</u></p>)",
                      "#p { text-decoration: line-through wavy rgb(1,2,3) 3px; text-underline-offset: 0.5em }"
                      " #ib { display: inline-block } #u { text-underline-position: under }");
  // Held by reference because a decoration names its box by the address of that box's style, and
  // this address is compared below. A copy would have another one.
  const ComputedStyle& p = *find(*s, "p")->style;
  // Each decorating box's lines keep its own colour, style, thickness and offset, and its font.
  const ComputedStyle& in = *find(*s, "in")->style;
  ASSERT_EQ(in.applied_decorations.size(), 1u);
  const AppliedDecoration& from_p = in.applied_decorations[0];
  EXPECT_TRUE(from_p.lines.line_through);
  EXPECT_FALSE(from_p.lines.underline);
  EXPECT_EQ(from_p.lines.color, Color::rgba(1, 2, 3));
  EXPECT_EQ(from_p.lines.style, DecorationStyle::wavy);
  EXPECT_EQ(from_p.lines.thickness.kind, DecorationLength::Kind::length);
  EXPECT_FLOAT_EQ(from_p.lines.thickness.length.px, 3);
  // The offset is resolved on the element that declares it: 0.5em of p's 16px is 8, whatever font
  // size a descendant has.
  EXPECT_FLOAT_EQ(from_p.underline_offset.length.px, 8);
  EXPECT_EQ(from_p.decorating_style, &p);
  EXPECT_FALSE(in.text_decoration.any());  // the element's own lines: none
  // An inline-block is laid out as a box of its own within the line, so its ancestors' decorations
  // stop there and the list is empty.
  EXPECT_TRUE(find(*s, "ib")->style->applied_decorations.empty());
  // The u element's underline comes after its ancestor's line, in its own (current) colour.
  const ComputedStyle& u = *find(*s, "u")->style;
  ASSERT_EQ(u.applied_decorations.size(), 2u);
  EXPECT_TRUE(u.applied_decorations[0].lines.line_through);
  EXPECT_TRUE(u.applied_decorations[1].lines.underline);
  EXPECT_EQ(u.applied_decorations[1].lines.style, DecorationStyle::solid);
  EXPECT_EQ(u.applied_decorations[1].lines.color, u.color);
  EXPECT_EQ(u.applied_decorations[1].underline_position, UnderlinePosition::under);
  // A line that the element draws itself has no decorating style to point to: null stands for the
  // style that holds the entry, while a line from an ancestor carries that ancestor's address.
  EXPECT_EQ(u.applied_decorations[1].decorating_style, nullptr);
}

TEST(StyledTree, TextFillAndStrokeInheritAndFollowTheColour) {
  auto s = style_page(R"(<p id="p"><span id="in">a</span></p><p id="q">b</p>)",
                      "#p { color: rgb(9,9,9); -webkit-text-fill-color: transparent;"
                      " -webkit-text-stroke: thick rgb(1,2,3); -webkit-background-clip: text }"
                      " #in { -webkit-text-stroke-color: currentcolor; color: rgb(4,5,6) }"
                      " #q { -webkit-text-stroke-width: 2px; -webkit-text-fill-color: currentColor }");
  const ComputedStyle& in = *find(*s, "in")->style;
  EXPECT_TRUE(in.text_fill_color_set);
  // The span declares no fill, so p's transparent one reaches it and isn't displaced by the span's
  // new colour. That is the difference between a fill that was set and one that follows the
  // colour.
  EXPECT_TRUE(in.text_fill_color.is_transparent());
  // The width keyword thick stands for 5px, and the span inherits it although it declares a stroke
  // colour of its own.
  EXPECT_FLOAT_EQ(in.text_stroke_width, 5);
  EXPECT_FALSE(in.text_stroke_color_set);  // currentColor: the span's own colour when drawn
  const ComputedStyle& p = *find(*s, "p")->style;
  EXPECT_EQ(p.text_stroke_color, Color::rgba(1, 2, 3));
  ASSERT_EQ(p.background_clip.boxes.size(), 1u);
  EXPECT_EQ(p.background_clip.boxes[0], css::keyword::BackgroundBox::text);
  const ComputedStyle& q = *find(*s, "q")->style;
  // Writing currentColor clears the flag just as if no fill had been declared, so code that draws
  // the text should look at the flag before it uses text_fill_color.
  EXPECT_FALSE(q.text_fill_color_set);
  EXPECT_FLOAT_EQ(q.text_stroke_width, 2);
}

// ::first-letter takes the block's first letter, with the punctuation around it, into a box of its
// own styled by its rules; white space before it stays outside. An element or a ::before ahead of the
// text, or no letter in it, leaves the block as it was.
TEST(StyledTree, FirstLetterBecomesABoxOfItsOwn) {
  struct Case {
    const char* html;
    std::vector<std::string> children;  // text, or [the first letter's text]
  };
  // Combining marks belong to their letter, so e with U+0301 goes into the box as one unit,
  // followed by the closing punctuation next to it. In the second case the opening quote joins the
  // letter while the two spaces before it become a text node of their own. The span matches the
  // rule too, but it is inline and so has no first letter to style.
  const Case cases[] = {
      {"<p id=p>Weather</p>", {"[W]", "eather"}},
      {"<p id=p>  \u201c\u00c9t\u00e9.\u201d</p>", {"  ", "[\u201c\u00c9]", "t\u00e9.\u201d"}},
      {"<p id=p>A</p>", {"[A]"}},
      {"<p id=p>e\u0301!\u201d then</p>", {"[e\u0301!\u201d]", " then"}},
      {"<p id=p><b>Bold</b> first</p>", {"<b>", " first"}},
      {"<p id=p class=b>Text</p>", {"<before>", "Text"}},
      {"<span id=p>Inline</span>", {"Inline"}},
  };
  for (const auto& c : cases) {
    auto s = style_page(c.html,
                        "p::first-letter, span::first-letter { color: rgb(1,2,3) }"
                        " .b::before { content: '-' }");
    const StyledNode* p = find(*s, "p");
    ASSERT_NE(p, nullptr) << c.html;
    std::vector<std::string> children;
    for (StyledId id : p->children) {
      const StyledNode& n = s->tree.node(id);
      if (n.is_text) {
        // The text is read from the tree and not from the document, because a styled text node may
        // hold just a piece of its DOM text: Weather is split into W and eather.
        children.emplace_back(s->tree.text(id));
      } else if (n.pseudo == css::PseudoElement::first_letter) {
        EXPECT_EQ(n.style->color, Color::rgba(1, 2, 3));
        // The first-letter box wraps exactly one text node, and that has to be certain before
        // children[0] is read on the next line.
        ASSERT_EQ(n.children.size(), 1u);
        children.push_back("[" + std::string(s->tree.text(n.children[0])) + "]");
      } else {
        children.push_back(n.pseudo == css::PseudoElement::before ? "<before>"
                                                                  : "<" + s->document.node(n.dom).tag + ">");
      }
    }
    EXPECT_EQ(children, c.children) << c.html;
  }
}

// ::first-line restyles what its block's first line may show: inline boxes inherit from it (and
// keep their own values), the block's first in-flow child block takes its first line from it, and
// neither atomic inlines nor blocks after content do.
TEST(StyledTree, TheFirstLineStylesInheritThroughTheFictionalTag) {
  struct Case {
    const char* html;
    const char* id;
    std::optional<Color> first_line_color;  // none: nothing restyles it
    float first_line_size = 20;
  };
  const Color line = Color::rgba(1, 2, 3), own = Color::rgba(9, 9, 9);
  // The span with color: inherit gets the line's colour because, on the first line, its parent is
  // the ::first-line style and not the paragraph. The inline-block and the blocks that follow
  // other content expect nothing, even though their ancestor has a matching rule.
  const Case cases[] = {
      {"<p id=t>Lead</p>", "t", line},
      {"<p>Lead <span id=t>on</span></p>", "t", line},
      {"<p>Lead <span id=t style='color: rgb(9,9,9); font-size: 10px'>on</span></p>", "t", own, 10},
      {"<p>Lead <span id=t style='color: inherit'>on</span></p>", "t", line},
      {"<p>Lead <b><i id=t>deep</i></b></p>", "t", line},
      {"<p><span id=t style='display: inline-block'>box</span></p>", "t", std::nullopt},
      {"<section><h3 id=t>Heading</h3><p>x</p></section>", "t", line, 23.4f},  // 1.17em of the line's
      {"<section><h3>Heading</h3><div id=t>x</div></section>", "t", std::nullopt},
      {"<section>Text first<div id=t>x</div></section>", "t", std::nullopt},
      {"<div id=t>No rule</div>", "t", std::nullopt},
  };
  for (const Case& c : cases) {
    // The last three declarations of the first rule are there to be ignored. The plain colour
    // rgb(5,5,5) differs from the line's, so a style taken from the wrong one of the two shows up
    // in the checks.
    auto s = style_page(c.html,
                        "p::first-line, section::first-line { color: rgb(1,2,3); font-size: 20px;"
                        " margin-left: 9px; white-space: pre; vertical-align: super }"
                        " p, section { color: rgb(5,5,5); font-size: 16px }");
    const StyledNode* n = find(*s, c.id);
    ASSERT_NE(n, nullptr) << c.html;
    // Where no first line applies, the pointer itself has to be null. A copy of the normal style
    // wouldn't do, as null is how the tree says that nothing is restyled.
    if (!c.first_line_color) {
      EXPECT_EQ(n->first_line_style, nullptr) << c.html;
      continue;
    }
    ASSERT_NE(n->first_line_style, nullptr) << c.html;
    EXPECT_EQ(n->first_line_style->color, *c.first_line_color) << c.html;
    EXPECT_FLOAT_EQ(n->first_line_style->font_size, c.first_line_size) << c.html;
    // The first-line style is a second style beside the normal one, which has to keep rgb(5,5,5),
    // or rgb(9,9,9) where the span sets its own colour.
    EXPECT_NE(n->style->color, line) << c.html;  // off the first line, its own
    // What doesn't apply to ::first-line is dropped from it.
    EXPECT_EQ(n->first_line_style->white_space, WhiteSpace::normal) << c.html;
    EXPECT_EQ(n->first_line_style->margin_left.px, 0) << c.html;
    EXPECT_EQ(n->first_line_style->vertical_align.kind, VerticalAlignKind::baseline) << c.html;
  }
}

// Styling an element again for the first line records nothing more of what it drops.
TEST(StyledTree, FirstLineRestylingRecordsNothingTwice) {
  auto s = style_page("<p>Lead <span id=t style='--w: 2px solid; width: var(--w)'>on</span></p>",
                      "p::first-line { color: red }");
  // This shows that the element really was styled a second time; without it a count of one would
  // prove nothing.
  ASSERT_NE(find(*s, "t")->first_line_style, nullptr);
  // 2px solid isn't a width, so the declaration is dropped once var() is substituted, and this is
  // recorded. The second styling drops the same declaration again, and recording it there too
  // would make the count two.
  EXPECT_EQ(s->tree.undrawn.size(), 1u);
}

// The rules are chosen so that the depth matters: .a > .a needs the parent and .a .a .a looks
// further up the ancestors. Any step that called itself for each level could run out of stack on
// such a page.
TEST(StyledTree, DeepDocumentsAreStyledWithoutRecursion) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div class=\"a\">";
  html += "deep text";
  auto s =
      style_page(html, ".a .b .c { color: red } .a > .a { padding: 1px } .a .a .a { color: rgb(0,0,9) }");
  // The parser limits the depth and counts what it leaves out. The innermost text is still kept,
  // and the search below finds it by its content.
  EXPECT_GT(s->document.dropped_too_deep, 0u);
  const StyledNode* text = nullptr;
  for (const StyledNode& n : s->tree.nodes) {
    if (n.is_text && s->document.node(n.dom).text == "deep text") text = &n;
  }
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->style->color, Color::rgba(0, 0, 9));
  // Padding isn't inherited, but a text node uses its parent's style object, so the parent's 1px
  // can be read here.
  EXPECT_EQ(text->style->padding_top.px, 1);
  // Identical nested elements share one computed style.
  EXPECT_LT(s->tree.styles.size(), 10u);
}

// Children of different parents share a style when the parents hand down the same values; what one
// child reads of its own parent beyond those must keep it apart. Each page has the children #x then #y.
TEST(StyledTree, ChildrenOfParentsHandingDownTheSameValuesShareOnlyWhatIsTheSame) {
  struct Case {
    const char* html;
    const char* css;
    std::function<void(const ComputedStyle& x, const ComputedStyle& y)> check;
  };
  // Several cases come in both orders, the odd parent first and then second. A style stored for x
  // could be handed to y by mistake, and what goes wrong then depends on which of the two came
  // first.
  const Case cases[] = {
      {R"(<div style="background: #010203"><p id="x">a</p></div><div style="background: #040506"><p id="y">b</p></div>)",
       "p { margin: 3px }",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         EXPECT_EQ(&x, &y);  // the parents differ only in what isn't inherited
       }},
      {R"(<div style="background: #010203"><p id="x">a</p></div><div style="background: #040506"><p id="y">b</p></div>)",
       "p { background: inherit }",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         // An explicit inherit reads a value that the parents don't normally hand down, so having
         // the same inherited values isn't enough to share a style here.
         EXPECT_EQ(x.background_color, Color::rgba(1, 2, 3));
         EXPECT_EQ(y.background_color, Color::rgba(4, 5, 6));
       }},
      {R"(<div style="color: #010203"><p id="x">a</p></div><div style="color: #040506"><p id="y">b</p></div>)",
       "",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         EXPECT_EQ(x.color, Color::rgba(1, 2, 3));
         EXPECT_EQ(y.color, Color::rgba(4, 5, 6));
       }},
      {R"(<div style="font-size: 20px"><p id="x">a</p></div><div style="font-size: 16px"><p id="y">b</p></div>)",
       "p { padding-top: 1em }",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         // The declaration is the same for both, but 1em resolves against the inherited font size,
         // which differs between the parents.
         EXPECT_EQ(x.padding_top.px, 20);
         EXPECT_EQ(y.padding_top.px, 16);
       }},
      {R"(<div style="display: flex"><span id="x">a</span></div><div><span id="y">b</span></div>)", "",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         EXPECT_EQ(x.display, Display::block);  // blockified as a flex item
         EXPECT_EQ(y.display, Display::inline_);
       }},
      {R"(<div><span id="x">a</span></div><div style="display: grid"><span id="y">b</span></div>)", "",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         EXPECT_EQ(x.display, Display::inline_);
         EXPECT_EQ(y.display, Display::block);
       }},
      {R"(<div><span id="x">a</span></div><div style="text-decoration: underline"><span id="y">b</span></div>)",
       "",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         EXPECT_TRUE(x.applied_decorations.empty());
         ASSERT_EQ(y.applied_decorations.size(), 1u);
         EXPECT_TRUE(y.applied_decorations[0].lines.underline);
       }},
      {R"(<div style="text-decoration: underline"><span id="x">a</span></div><div><span id="y">b</span></div>)",
       "",
       [](const ComputedStyle& x, const ComputedStyle& y) {
         EXPECT_EQ(x.applied_decorations.size(), 1u);
         EXPECT_TRUE(y.applied_decorations.empty());
       }},
  };
  for (const Case& c : cases) {
    auto s = style_page(c.html, c.css);
    const StyledNode* x = find(*s, "x");
    const StyledNode* y = find(*s, "y");
    ASSERT_TRUE(x != nullptr && y != nullptr) << c.html;
    // The checks inside the lambdas carry no message of their own, so the trace names the page and
    // the sheet when one of them fails.
    SCOPED_TRACE(std::string(c.html) + " " + c.css);
    c.check(*x->style, *y->style);
  }
}

// The tw attribute: its place beside the style attribute and the sheets, and Tailwind's custom-property forms
// (opacity variables, composed transforms, shadows, gradients) computing to values.
TEST(TailwindStyle, SitsAtTheStyleAttributesPlaceAndStyleWins) {
  // The sheet's rules are strong on purpose, with an id selector and !important, because tw has to
  // win through its place in the cascade and not through a weak opponent. On t the utilities meet
  // both sides, the sheet below them and the style attribute above.
  auto s = style_page(
      R"(<div id="t" tw="p-4 bg-sky-500 text-white" style="padding-left: 3px"></div>)"
      R"(<div id="i" tw="!text-white"></div><div id="j" tw="!text-white" style="color: blue !important"></div>)",
      "div { padding: 9px; background-color: red } #t { color: green } #i, #j { color: red !important }");
  const ComputedStyle& t = *find(*s, "t")->style;
  EXPECT_EQ(t.padding_top.px, 16);  // over the author rule, as inline style is
  EXPECT_EQ(t.padding_left.px, 3);  // the style attribute over tw
  EXPECT_EQ(t.background_color, Color::rgba(0x0e, 0xa5, 0xe9));
  // White from tw beats even the #t rule, as a declaration in a style attribute would; specificity
  // isn't compared across that border.
  EXPECT_EQ(t.color, Color::rgba(255, 255, 255));
  EXPECT_EQ(find(*s, "i")->style->color, Color::rgba(255, 255, 255));  // important tw over important author
  EXPECT_EQ(find(*s, "j")->style->color, Color::rgba(0, 0, 255));      // important style over important tw
}

TEST(TailwindStyle, CustomPropertyFormsComputeToTheirValues) {
  auto s = style_page(
      R"(<p id="a" tw="bg-sky-500 bg-opacity-50 text-white/80 font-sans text-sm tabular-nums"></p>)"
      R"(<p id="b" tw="rotate-45 translate-x-2 shadow-lg"></p>)"
      R"(<p id="c" tw="bg-gradient-to-r from-sky-500 to-black font-mono leading-none text-[22px]"></p>)");
  const ComputedStyle& a = *find(*s, "a")->style;
  // The opacity utility sets a variable that the colour utility reads, so the two act together:
  // 0.5 * 255 = 127.5, stored as 128. In the same way the /80 below gives 0.8 * 255 = 204.
  EXPECT_EQ(a.background_color, Color::rgba(0x0e, 0xa5, 0xe9, 128));
  EXPECT_EQ(a.color, Color::rgba(255, 255, 255, 204));
  EXPECT_EQ(a.font_family, (std::vector<std::string>{"Inter", "sans-serif"}));
  EXPECT_EQ(a.font_size, 14);
  // text-sm sets a line height along with the size, here 20px for 14px text.
  EXPECT_EQ(a.line_height, (LineHeight{LineHeight::Kind::px, 20}));
  EXPECT_TRUE(a.font_variant_numeric.tabular_nums);

  const ComputedStyle& b = *find(*s, "b")->style;
  // translate(0.5rem, 0) rotate(45deg) …, with the rem made px where the element is styled.
  ASSERT_GE(b.transform.functions.size(), 2u);
  EXPECT_EQ(b.transform.functions[0].kind, css::TransformFunction::Kind::translate);
  // 0.5rem of the 16px root is 8. The empty context would be too little to resolve a rem, so this
  // also shows that the conversion was done earlier.
  EXPECT_EQ(css::resolve_length(b.transform.functions[0].x, {}).px, 8);
  EXPECT_EQ(b.transform.functions[1].kind, css::TransformFunction::Kind::rotate);
  EXPECT_EQ(b.transform.functions[1].values[0], 45);
  // Among the ring shadows (0 0 #0000) is 0 10px 15px -3px rgb(0 0 0 / 0.1).
  auto lg_it =
      std::find_if(b.box_shadow.shadows.begin(), b.box_shadow.shadows.end(),
                   [](const css::Shadow& s) { return css::resolve_length(s.offset_y, {}).px == 10; });
  ASSERT_NE(lg_it, b.box_shadow.shadows.end());
  const css::Shadow& lg = *lg_it;
  EXPECT_EQ(css::resolve_length(lg.blur, {}).px, 15);
  EXPECT_EQ(css::resolve_length(lg.spread, {}).px, -3);
  EXPECT_FLOAT_EQ(lg.color.a, 0.1f);

  const ComputedStyle& c = *find(*s, "c")->style;
  // linear-gradient(to right, #0ea5e9 …, black …).
  ASSERT_EQ(c.background_image.layers.size(), 1u);
  ASSERT_TRUE(c.background_image.layers[0].gradient);
  const css::Gradient& to_right = *c.background_image.layers[0].gradient;
  EXPECT_TRUE(to_right.to_side);
  // A gradient to a side keeps the direction as signs and not as an angle; 1 on the x axis is to
  // the right.
  EXPECT_EQ(to_right.to_x, 1);
  ASSERT_GE(to_right.stops.size(), 2u);
  EXPECT_EQ(to_right.stops.front().color, (css::ColorValue{0x0e, 0xa5, 0xe9, 1, false}));
  EXPECT_EQ(c.font_family, (std::vector<std::string>{"JetBrains Mono", "monospace"}));
  EXPECT_EQ(c.font_size, 22);
  // A bracketed size such as text-[22px] sets no line height, so the 1 from leading-none holds
  // although the size utility comes after it.
  EXPECT_EQ(c.line_height, (LineHeight{LineHeight::Kind::number, 1}));
}

TEST(TailwindStyle, ElementsDifferingOnlyInTwGetTheirOwnStyles) {
  // The shared-style cache must tell these apart: same rules, same parent style, different tw.
  auto s = style_page(
      R"(<p id="w" tw="text-white"></p><p id="k" tw="text-black"></p><p id="n"></p>)"
      R"(<div tw="space-y-4"><i></i><i id="four"></i></div><div tw="space-y-8"><i></i><i id="eight"></i></div>)"
      R"(<p id="bar" style="color: red" tw="|"></p><p id="bar2" style="color: red|" tw=""></p>)");
  EXPECT_EQ(find(*s, "w")->style->color, Color::rgba(255, 255, 255));
  EXPECT_EQ(find(*s, "k")->style->color, Color::rgba(0, 0, 0));
  EXPECT_EQ(find(*s, "n")->style->color, Color::rgba(0, 0, 0));
  // One spacing step is 4px, so space-y-4 gives 16 and space-y-8 gives 32. The margin goes to
  // children after the first, which is why the second i is the one checked.
  EXPECT_EQ(find(*s, "four")->style->margin_top.px, 16);
  EXPECT_EQ(find(*s, "eight")->style->margin_top.px, 32);
  EXPECT_EQ(find(*s, "bar")->style->color, Color::rgba(255, 0, 0));
  // With the bar inside the style attribute, "red|" isn't a colour, so the declaration is dropped
  // and the text stays black.
  EXPECT_EQ(find(*s, "bar2")->style->color, Color::rgba(0, 0, 0));
}

// A declaration its property can't read is dropped where it is parsed, so the earlier valid one still
// holds: the computed style equals that of the valid declaration alone, and differs from the initial one.
TEST(Cascade, AnInvalidTypedDeclarationLeavesTheEarlierValidOne) {
  struct Case {
    const char* property;
    const char* valid;
    const char* invalid;
  };
  // Many of the invalid values begin well, such as "url(a.png), bogus" or the shadow with a
  // trailing comma, so a reader has to reach the end of the value before it accepts any of it.
  // Others have the right shape but the wrong kind of value, such as a length where rotate() needs
  // an angle.
  const Case cases[] = {
      {"grid-template-columns", "50px 50px", "repeat(0, 10px)"},
      {"grid-template-columns", "[a] 1fr [b]", "[a] [b]"},
      {"grid-template-rows", "min(40vw, 520px) minmax(0, 1fr)", "minmax(1fr, 10px)"},
      {"grid-template-rows", "repeat(auto-fill, 10px)", "repeat(auto-fill, 1fr)"},
      {"grid-template-areas", "'a b'", "'a b a'"},
      {"grid-auto-flow", "column dense", "row column"},
      {"grid-auto-columns", "minmax(10px, auto)", "-5px"},
      {"grid-auto-rows", "1fr 2fr", "fr"},
      {"grid-column-start", "span 2", "0"},
      {"grid-column-end", "side", "span -1"},
      {"grid-row-start", "-1", "1.5"},
      {"grid-row-end", "3 side", "auto 2"},
      {"transform", "rotate(10deg)", "rotate(10px)"},
      {"transform", "translate(1em, 5%)", "translate(1px) bogus(2)"},
      {"filter", "blur(2px)", "blur(-1px)"},
      {"filter", "drop-shadow(1px 2px red)", "drop-shadow(1px)"},
      {"background-image", "linear-gradient(to right, red 10%, 30%, blue)", "linear-gradient(red)"},
      {"background-image", "url(a.png), none", "url(a.png), bogus"},
      {"background-image", "radial-gradient(circle 2em at 10% 20%, red, blue)",
       "radial-gradient(circle 10% 20%, red, blue)"},
      {"background-image", "conic-gradient(from 90deg, red 0deg, blue 90deg)",
       "conic-gradient(from 10px, red, blue)"},
      {"background-position", "right 5px top, center", "left left"},
      {"background-size", "10px auto, cover", "cover 10px"},
      {"background-repeat", "space round", "repeat-x repeat-y"},
      {"background-clip", "content-box, text", "margin-box"},
      {"background-origin", "border-box", "text"},
      {"box-shadow", "inset 1px 2px 3px 4px red", "1px"},
      {"box-shadow", "1px 2px red, 3px 4px blue", "1px 2px red,"},
      {"text-shadow", "1px 2px 3px red", "inset 1px 2px"},
      {"text-shadow", "0 1em blue", "1px 2px -3px"},
      {"transform-origin", "left 20%", "bogus"},
      {"transform-origin", "right 1em 3px", "1px 2px 3%"},
      {"object-position", "right 10px bottom", "10px 20px 30px"},
      {"content", "'a' attr(title)", "'a' bogus"},
  };
  // This base has display: grid like the styles it is compared with, so that any difference comes
  // from the property under test alone.
  const ComputedStyle initial = style_of(R"(<div id="t" style="display: grid"></div>)");
  for (const Case& c : cases) {
    const std::string valid = std::string(c.property) + ": " + c.valid;
    const std::string both = valid + "; " + c.property + ": " + c.invalid;
    const ComputedStyle alone = style_of(R"(<div id="t"></div>)", "#t { display: grid; " + valid + " }");
    // Guards the checks below: if the valid value were dropped as well, both sides would be equal
    // for the wrong reason.
    EXPECT_NE(alone, initial) << valid;
    EXPECT_EQ(style_of(R"(<div id="t"></div>)", "#t { display: grid; " + both + " }"), alone) << both;
    // The same in a style attribute.
    EXPECT_EQ(style_of(R"(<div id="t" style="display: grid; )" + both + R"("></div>)"), alone) << both;
  }
}

// background sets every longhand of its layers as their own declarations would; an invalid one is dropped
// whole, leaving what came before.
TEST(Cascade, TheBackgroundShorthandIsItsLonghandsAndAnInvalidOneIsDropped) {
  const std::string div = R"(<div id="t"></div>)";
  // A single box keyword in a layer sets both the origin and the clip, hence content-box twice on
  // the other side.
  EXPECT_EQ(
      style_of(div, "#t { background: url(a.png) right 5px top / 10px auto no-repeat content-box red }"),
      style_of(div,
               "#t { background-color: red; background-image: url(a.png); background-position: right 5px "
               "top; background-size: 10px auto; background-repeat: no-repeat; background-origin: "
               "content-box; background-clip: content-box }"));
  // With two box keywords the first is the origin and the second the clip, while text applies to
  // the clip alone and leaves the origin at padding-box. Parts that a layer doesn't name get their
  // initial values, once for each layer.
  EXPECT_EQ(
      style_of(div, "#t { background: linear-gradient(red, blue) text, none padding-box border-box }"),
      style_of(div,
               "#t { background-image: linear-gradient(red, blue), none; background-position: 0% 0%, 0% "
               "0%; background-size: auto, auto; background-repeat: repeat, repeat; background-origin: "
               "padding-box, padding-box; background-clip: text, border-box }"));
  // The rule is left open on purpose: the valid style closes it at once, and the loop first adds
  // an invalid declaration.
  const std::string before = "#t { background: url(a.png) center / cover blue; ";
  const ComputedStyle valid = style_of(div, before + "}");
  // Each value breaks one rule of the syntax: a colour before the last layer, a size without a
  // position in front of the slash, or a second image or colour in the same layer.
  for (const char* invalid : {"linear-gradient(red)", "url(a.png) / 10px", "red, url(a.png)",
                              "url(a.png) url(b.png)", "center / 10px 10px 10px", "left left", "red blue"}) {
    EXPECT_EQ(style_of(div, before + "background: " + invalid + " }"), valid) << invalid;
    EXPECT_EQ(style_of(R"(<div id="t" style="background: url(a.png) center / cover blue; background: )" +
                       std::string(invalid) + R"("></div>)"),
              valid)
        << invalid;
  }
}

// A shorthand whose longhand part is invalid is dropped whole.
TEST(Cascade, AnInvalidGridShorthandLeavesTheEarlierLonghands) {
  const ComputedStyle before =
      style_of(R"(<div id="t"></div>)", "#t { display: grid; grid-template-columns: 50px 50px }");
  // The rows part, 10px, is valid on its own. Comparing the whole style shows that it wasn't
  // applied while the columns part was refused.
  EXPECT_EQ(
      style_of(
          R"(<div id="t"></div>)",
          "#t { display: grid; grid-template-columns: 50px 50px; grid-template: 10px / repeat(0, 1px) }"),
      before);
  EXPECT_EQ(style_of(R"(<div id="t"></div>)",
                     "#t { display: grid; grid-template-columns: 50px 50px; grid-column: 1 / span -2 }"),
            before);
}

}  // namespace
}  // namespace htmldraw::style
