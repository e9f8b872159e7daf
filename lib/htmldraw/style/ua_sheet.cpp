// The user-agent sheet, written after the HTML rendering section's suggested defaults.
#include "htmldraw/style/ua_sheet.h"

namespace htmldraw::style {
namespace {

// Where two of these rules set the same property on an element, the more specific selector wins
// and source order only settles ties, so rewriting a selector can change the result. `table > tr`
// outranks the later `tr`, giving such rows `middle`, which their cells then inherit. A `ul`
// inside two nested `ul` or `ol` lists matches the disc, circle and square rules and takes square,
// with three type selectors against two and one. Em margins count from the element's own font
// size: an h1 in 16px text is 32px, with margins of 0.67 × 32 = 21.44px.
constexpr const char* kSheet = R"css(
html, body, div, p, section, article, header, footer, nav, main, aside, figure, figcaption, address,
blockquote, details, summary, dl, dt, dd, form, fieldset, legend, h1, h2, h3, h4, h5, h6, hr, pre,
ul, ol, menu, dir, hgroup, search, center, listing, plaintext, xmp { display: block; }
li { display: list-item; }
[dir="ltr" i] { direction: ltr; }
[dir="rtl" i] { direction: rtl; }
table { display: table; border-collapse: separate; border-spacing: 2px; border-color: gray;
  box-sizing: border-box; text-indent: initial; }
caption { display: table-caption; text-align: -webkit-center; }
thead { display: table-header-group; vertical-align: middle; border-color: inherit; }
tbody { display: table-row-group; vertical-align: middle; border-color: inherit; }
tfoot { display: table-footer-group; vertical-align: middle; border-color: inherit; }
table > tr { vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; border-color: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
[hidden], area, datalist, map, param, source, track { display: none; }
body { margin: 8px; }
p, dl, multicol { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin: 1em 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { font-size: 1.17em; font-weight: bold; margin-top: 1em; margin-bottom: 1em; }
h4 { font-size: 1em; font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em; }
h5 { font-size: 0.83em; font-weight: bold; margin-top: 1.67em; margin-bottom: 1.67em; }
h6 { font-size: 0.67em; font-weight: bold; margin-top: 2.33em; margin-bottom: 2.33em; }
ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul ul, ol ul, ul ol, ol ol { margin-top: 0; margin-bottom: 0; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ol, ul, menu { counter-reset: list-item; }
ul ul, ol ul, ul menu, ol menu { list-style-type: circle; }
ol ol ul, ol ul ul, ul ol ul, ul ul ul { list-style-type: square; }
::marker { font-variant-numeric: tabular-nums; white-space: pre; text-transform: none; }
q::before { content: open-quote; }
q::after { content: close-quote; }
hr { color: gray; border-style: inset; border-width: 1px; margin: 0.5em auto; overflow: hidden; }
pre, xmp, plaintext, listing { white-space: pre; margin-top: 1em; margin-bottom: 1em; }
pre, code, kbd, samp, tt { font-family: monospace; }
b, strong, th { font-weight: bolder; }
th { text-align: center; }
i, em, cite, var, dfn, address { font-style: italic; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
center { text-align: center; }
mark { background-color: yellow; color: black; }
a[href] { color: #0000ee; text-decoration: underline; }
nobr { white-space: nowrap; }
svg:not(:root) { overflow: hidden; }
svg svg, g, circle, ellipse, line, path, polygon, polyline, rect, text, tspan, use { transform-origin: 0 0; }
)css";

// The sheet without the written form of its declarations: what the renderer doesn't draw of its own
// defaults (<u>'s underline, <sup>'s raised baseline) isn't a page's to mend, so it isn't recorded.
css::StyleSheet unwritten(css::StyleSheet sheet) {
  for (css::StyleRule& rule : sheet.rules) {
    // The rule holds its block through a pointer to const, so the edit needs a copy; changing the
    // block in place would also reach anything else that holds the same pointer.
    css::DeclarationBlock block = *rule.declarations;
    // Only the written form goes; the rest of the declaration stays as parsed, so the cascade
    // still sees the same properties and values.
    for (css::Declaration& d : block) d.written.reset();
    // Repoints the rule at the edited copy, const again from here on. Rules that shared one block
    // before would each end up with their own.
    rule.declarations = std::make_shared<const css::DeclarationBlock>(std::move(block));
  }
  return sheet;
}

}  // namespace

// The first call parses and strips the sheet, and later calls return the same object.
// Initialization of a function-local static is thread-safe, so concurrent first callers wait for
// one parse, and none can see the sheet with its written forms still in place.
const css::StyleSheet& user_agent_sheet() {
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const css::StyleSheet& sheet = *new css::StyleSheet(unwritten(css::parse_stylesheet(kSheet)));
  return sheet;
}

}  // namespace htmldraw::style
