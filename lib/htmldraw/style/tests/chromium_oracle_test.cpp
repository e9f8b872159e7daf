// Computed styles compared with a real browser: the same page is styled here and in headless
// Chromium, whose getComputedStyle values a script writes into the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/testing/peers.h"
#include "htmldraw/style/styled_tree.h"

namespace htmldraw::style {
namespace {

// Both sides get this same text. The vw length and the media rules depend on the viewport: at a
// width of 1280, calc(10px + 1vw) is 22.8px and the max-width: 1000px rule stays off.
constexpr const char* kCss = R"css(
:root { --accent: #4f8cff; --gap: 12px; --size: 1.5rem; }
body { margin: 0; font-family: Inter, sans-serif; color: rgb(232, 234, 240); }
.face { display: flex; flex-direction: column; padding: 48px 64px; gap: var(--gap); }
.panel { border: 1px solid rgba(255,255,255,.1); border-radius: 16px; background: rgba(255,255,255,.04) }
.title { font: 600 var(--size)/1.2 "Inter Display", sans-serif; letter-spacing: -0.02em; text-transform: uppercase; }
.muted { color: color-mix(in srgb, red, blue); color: hsl(220 10% 60%); }
.row > span { display: inline-block; margin: 0 0.5em; padding: 2px 4px; }
.row span:first-child { color: var(--accent); font-weight: bolder; }
.row span:nth-child(2n) { font-style: italic; white-space: nowrap; }
#e1 { font-size: calc(10px + 1vw); line-height: 150%; border-top: 0.5px dotted; }
#e2 { font-size: larger; margin-top: 1em; opacity: 40%; visibility: hidden; }
#e3 { position: absolute; display: inline; overflow: hidden; text-overflow: ellipsis; float: left; }
#s3 { float: right; } #ul { clear: both; } #li { float: inherit; clear: left; }
#e4 { color: var(--missing, rgb(1, 2, 3)); background-color: currentColor; border-top: thick double; }
#panel { columns: 12em 3; column-rule: 3px dashed red; }
#p { column-span: all; break-inside: avoid-column; break-after: column; column-gap: 5%; }
#row { column-count: 2; column-rule-style: double; column-fill: auto; break-before: column; }
#m { -webkit-column-width: 100px; column-rule-color: var(--accent); }
@media (max-width: 1000px) { #e4 { color: red; } }
@media (min-width: 1000px) and (orientation: landscape) { #e2 { padding-top: 3px; } }
)css";

// Results are keyed by id, so ids must be unique, and an element without one isn't compared. The
// h1, h2, b, ul and li also bring in user-agent defaults, since the sheet leaves many of their
// properties alone.
constexpr const char* kBody = R"html(
<div class="face" id="face">
  <div class="panel" id="panel"><h2 class="title" id="title">Today</h2><p id="p">Text <b id="b">bold</b></p></div>
  <div class="row" id="row"><span id="s1">a</span><span id="s2">b</span><span id="s3">c</span></div>
  <div id="e1">e1<span id="e2">e2</span></div><span id="e3">e3</span><div id="e4">e4</div>
  <div class="muted" id="m">m</div><ul id="ul"><li id="li">x</li></ul><h1 id="h1">h</h1>
</div>)html";

// Drives both the browser's script and the comparison loop. A name added here also needs a branch
// in ours(), which otherwise returns an empty string and leaves the property uncompared.
constexpr std::string_view kProperties[] = {"display",
                                            "position",
                                            "font-size",
                                            "font-weight",
                                            "font-style",
                                            "line-height",
                                            "letter-spacing",
                                            "text-transform",
                                            "white-space",
                                            "color",
                                            "background-color",
                                            "margin-top",
                                            "margin-left",
                                            "padding-top",
                                            "padding-left",
                                            "border-top-width",
                                            "border-top-style",
                                            "border-top-color",
                                            "border-top-left-radius",
                                            "row-gap",
                                            "flex-direction",
                                            "opacity",
                                            "visibility",
                                            "overflow-x",
                                            "text-overflow",
                                            "float",
                                            "clear",
                                            "column-count",
                                            "column-width",
                                            "column-gap",
                                            "column-rule-width",
                                            "column-rule-style",
                                            "column-rule-color",
                                            "column-span",
                                            "column-fill",
                                            "break-inside",
                                            "break-before",
                                            "break-after"};

std::string page() {
  std::string script = "<script>const props = [";
  for (std::string_view p : kProperties) script += "'" + std::string(p) + "',";
  // All values are read before the body is cleared, because clearing it removes the elements being
  // measured. Afterwards the pre is the body's sole content, so its tags are easy to find in the
  // dump. The doubled backslash leaves the newline escape for JavaScript to interpret.
  script +=
      "]; const out = []; for (const e of document.querySelectorAll('[id]')) { const s = getComputedStyle(e);"
      " for (const p of props) out.push(e.id + '|' + p + '|' + s.getPropertyValue(p)); }"
      " document.body.innerHTML = ''; const pre = document.createElement('pre'); pre.id = 'out';"
      " pre.textContent = out.join('\\n'); document.body.appendChild(pre);</script>";
  // The script comes after the markup so that every element with an id already exists when it
  // runs.
  return std::string("<html><head><style>") + kCss + "</style></head><body>" + kBody + script +
         "</body></html>";
}

// id|property → value, from the browser; empty when it can't run.
std::map<std::string, std::string> browser_values(const std::filesystem::path& dir) {
  std::map<std::string, std::string> values;
  std::filesystem::path file = dir / "page.html";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the browser opens it.
  std::ofstream(file) << page();
  // The window width has to agree with the default css::Viewport the test styles with, or vw
  // lengths and media rules would differ. The timeout bounds a hanging browser, and keeping the
  // profile under dir lets the caller delete it with the page.
  std::string command =
      "timeout 60 /usr/bin/chromium --headless --no-sandbox --disable-gpu "
      "--disable-background-networking --disable-component-update --disable-sync --no-first-run "
      "--window-size=1280,720 --user-data-dir=" +
      (dir / "profile").string() + " --dump-dom file://" + file.string() + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return values;
  std::string dump;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) dump.append(buffer, n);
  // The exit status isn't used: a run that failed or was killed shows itself by the missing pre
  // tags below.
  pclose(pipe);
  std::size_t start = dump.find("<pre id=\"out\">");
  std::size_t end = dump.find("</pre>");
  if (start == std::string::npos || end == std::string::npos) return values;
  // 14 is the length of the opening pre tag with its id attribute, so the slice starts at the
  // first character of the text and stops before the closing tag.
  std::istringstream lines(dump.substr(start + 14, end - start - 14));
  for (std::string line; std::getline(lines, line);) {
    // The last bar separates the value, leaving id and property together as the key:
    // "s1|color|rgb(79, 140, 255)" is stored under "s1|color". This relies on values having no bar
    // of their own.
    std::size_t bar = line.rfind('|');
    if (bar != std::string::npos) values[line.substr(0, bar)] = line.substr(bar + 1);
  }
  return values;
}

// Rounds to thousandths, and %g then drops trailing zeros and float noise: -0.02em at a font size
// of 24px prints as "-0.48px", and a whole number prints without a decimal point.
std::string px(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%gpx", std::round(v * 1000) / 1000);
  return b;
}

std::string rgb(Color c) {
  char b[64];
  // Browsers write opaque colours with three components and others with an alpha. The alpha byte
  // goes back to two decimals: 10 / 255 is 0.039, printed as 0.04.
  if (c.a == 255) {
    std::snprintf(b, sizeof b, "rgb(%d, %d, %d)", c.r, c.g, c.b);
  } else {
    std::snprintf(b, sizeof b, "rgba(%d, %d, %d, %g)", c.r, c.g, c.b, std::round(c.a / 255.0 * 100) / 100);
  }
  return b;
}

// The index is an enumerator's value, so each enum passed here must list its members in the same
// order as css::keywords(id). Reordering one side alone would print the wrong keyword.
std::string keyword(css::PropertyId id, int index) { return std::string(css::keywords(id)[index]); }

// Our value written the way getComputedStyle writes it; empty for values it resolves with layout.
std::string ours(const ComputedStyle& s, std::string_view p) {
  using P = css::PropertyId;
  // Automatic and percentage lengths give an empty string, which the test skips. So column-gap: 5%
  // on p isn't compared, while a plain 12px is.
  auto length = [](const Length& l) { return l.is_fixed() && !l.has_percent() ? px(l.px) : std::string(); };
  // This is the display after adjustment, not as declared: e3 says inline, but absolute
  // positioning turns it into block.
  if (p == "display") return keyword(P::display, static_cast<int>(s.display));
  if (p == "position") return keyword(P::position, static_cast<int>(s.position));
  if (p == "font-size") return px(s.font_size);
  // Relative weights must already be numbers here: bolder on s1, over an inherited 400, has to
  // read 700.
  if (p == "font-weight") return std::to_string(s.font_weight);
  if (p == "font-style") return keyword(P::font_style, static_cast<int>(s.font_style));
  if (p == "line-height") {
    // The browser reports a used length even for a bare number, so a multiplier is applied to the
    // element's own font size: 1.2 on the title's 24px gives 28.8px. The keyword normal stays as
    // it is.
    if (s.line_height.kind == LineHeight::Kind::normal) return "normal";
    return px(s.line_height.kind == LineHeight::Kind::px ? s.line_height.value
                                                         : s.line_height.value * s.font_size);
  }
  if (p == "letter-spacing") return s.letter_spacing == 0 ? "normal" : px(s.letter_spacing);
  if (p == "text-transform") return keyword(P::text_transform, static_cast<int>(s.text_transform));
  if (p == "white-space") return keyword(P::white_space, static_cast<int>(s.white_space));
  if (p == "color") return rgb(s.color);
  // currentColor has to be resolved by now. On e4, var(--missing) falls back to rgb(1, 2, 3), and
  // the background must print that same colour.
  if (p == "background-color") return rgb(s.background_color);
  if (p == "margin-top") return length(s.margin_top);
  if (p == "margin-left") return length(s.margin_left);
  if (p == "padding-top") return length(s.padding_top);
  if (p == "padding-left") return length(s.padding_left);
  // The browser rounds border widths between 0 and 1 up to a whole pixel, so the 0.5px on e1 must
  // come out as 1px.
  if (p == "border-top-width") return px(s.border_top.width);
  if (p == "border-top-style") return keyword(P::border_top_style, static_cast<int>(s.border_top.style));
  if (p == "border-top-color") return rgb(s.border_top.color);
  // One radius is enough while both axes are equal, as with the panel's 16px; the browser prints
  // two lengths when they differ.
  if (p == "border-top-left-radius") return length(s.radius_top_left.horizontal);
  // Unlike column-gap, no separate flag is consulted for normal, so a zero gap outside a flex
  // container is read as normal. The page's flex container, face, sets 12px.
  if (p == "row-gap") return s.row_gap.px == 0 && !s.is_flex_container() ? "normal" : length(s.row_gap);
  if (p == "flex-direction") return keyword(P::flex_direction, static_cast<int>(s.flex_direction));
  if (p == "opacity") {
    char b[32];
    std::snprintf(b, sizeof b, "%g", std::round(s.opacity * 100) / 100);
    return b;
  }
  if (p == "visibility") return keyword(P::visibility, static_cast<int>(s.visibility));
  if (p == "overflow-x") return keyword(P::overflow_x, static_cast<int>(s.overflow_x));
  // Absolute positioning forces float to none, so e3 must read none although the sheet says left.
  if (p == "float") return keyword(P::float_, static_cast<int>(s.float_));
  if (p == "clear") return keyword(P::clear, static_cast<int>(s.clear));
  if (p == "text-overflow") return keyword(P::text_overflow, static_cast<int>(s.text_overflow));
  // A count of 0 stands for auto.
  if (p == "column-count") return s.column_count == 0 ? "auto" : std::to_string(s.column_count);
  if (p == "column-width") return s.column_width.is_auto() ? "auto" : length(s.column_width);
  if (p == "column-gap") return s.column_gap_normal ? "normal" : length(s.column_gap);
  if (p == "column-rule-width") return px(s.column_rule.width);
  if (p == "column-rule-style") return keyword(P::column_rule_style, static_cast<int>(s.column_rule.style));
  if (p == "column-rule-color") return rgb(s.column_rule.color);
  if (p == "column-span") return keyword(P::column_span, static_cast<int>(s.column_span));
  if (p == "column-fill") return keyword(P::column_fill, static_cast<int>(s.column_fill));
  if (p == "break-inside") return keyword(P::break_inside, static_cast<int>(s.break_inside));
  if (p == "break-before") return keyword(P::break_before, static_cast<int>(s.break_before));
  if (p == "break-after") return keyword(P::break_after, static_cast<int>(s.break_after));
  return {};
}

TEST(ChromiumOracle, ComputedStylesAgreeWithTheBrowser) {
  if (access("/usr/bin/chromium", X_OK) != 0) KIROVA_PEER_MISSING() << "chromium isn't installed";
  // mkdtemp replaces the X characters in place, so this must be a writable array, and dir can be
  // built from it only after the call.
  char pattern[] = "/tmp/htmldraw-style-oracle-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;
  std::map<std::string, std::string> browser = browser_values(dir);
  // Removed as soon as the values are in memory, before a later failed assertion can leave the
  // test early.
  std::filesystem::remove_all(dir);
  if (browser.empty()) KIROVA_PEER_MISSING() << "chromium didn't start";

  // The same sheet and markup without the script, which serves only to report the browser's
  // values.
  auto doc = dom::parse_html(std::string("<html><head><style>") + kCss + "</style></head><body>" + kBody +
                             "</body></html>");
  ASSERT_TRUE(doc.has_value());
  StyledTree tree = build_styled_tree(*doc, {}, css::Viewport{});
  int compared = 0;
  for (const StyledNode& n : tree.nodes) {
    const dom::Node& e = doc->node(n.dom);
    // A pseudo-element's dom is the element it belongs to, so the marker of li would otherwise be
    // checked against the values of li itself.
    if (n.is_text || n.pseudo != css::PseudoElement::none || e.id.empty()) continue;
    for (std::string_view p : kProperties) {
      std::string mine = ours(*n.style, p);
      auto it = browser.find(e.id + "|" + std::string(p));
      // Checked before the empty values are skipped, so a truncated dump fails even for a property
      // that isn't compared.
      ASSERT_NE(it, browser.end()) << e.id << " " << p;
      if (mine.empty()) continue;
      EXPECT_EQ(mine, it->second) << "#" << e.id << " " << p;
      ++compared;
    }
  }
  // 17 elements with ids times 38 properties make 646 pairs. The floor keeps the test from passing
  // when most values come back empty or elements are absent from the tree.
  EXPECT_GT(compared, 300);
}

}  // namespace
}  // namespace htmldraw::style
