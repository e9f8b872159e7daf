// The whole check on small fixture faces, one or a few per rule, and on the shipped faces.
#include "check/check.h"
#include "base/testing/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "care/care.h"
#include "check/tests/check_folder.h"
#include "engine/frame_pipeline.h"

namespace kirova::check {
namespace {

using ::testing::AllOf;
using testing::CheckFolder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ROOMY;
using testing::SHIPPED_FACES;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Writes small faces into a temporary folder, runs the check on them and compares the findings by
// rule, level, message and place. The usual path is make_face, then check, then of_rule to pick
// out the findings of interest. Some tests go around that helper: run takes a fake clock or tight
// limits, check_loaded takes the app's own faces, and the last test draws on a canvas directly.
// Many messages are compared word for word, so a change of wording has to be made here too. STYLE
// gives pages a dark background, a shipped font and a position inside the safe area, which keeps
// unrelated rules quiet.
const std::string STYLE =
    "<style>body { margin: 0; background: #101820; color: #fff; font-family: Inter; font-size: 32px }"
    ".at { position: absolute; left: 200px; top: 200px }</style>";

// A page with `body` placed well inside the safe area.
std::string page(std::string_view body) {
  return STYLE + "<div class=\"at\">" + std::string(body) + "</div>";
}

// Keeps the report's order, which the ElementsAre expectations depend on. With no match the result
// is empty, so callers assert on it before indexing, or use at(0), which throws.
std::vector<Finding> of_rule(const Report& report, std::string_view rule) {
  std::vector<Finding> found;
  for (const Finding& finding : report.findings) {
    if (finding.rule == rule) found.push_back(finding);
  }
  return found;
}

// One line for each finding, streamed into assertions so that a failure shows the whole report and
// not just a count.
std::string all_findings(const Report& report) {
  std::string out;
  for (const Finding& f : report.findings) {
    out += fmt::format("{} {} [{}] {}\n", f.level == Level::Error ? "E" : "W", f.rule, f.at, f.message);
  }
  return out;
}

// Warnings don't count, so a face can pass here and still have findings.
bool has_error(const Report& report) {
  return std::any_of(report.findings.begin(), report.findings.end(),
                     [](const Finding& f) { return f.level == Level::Error; });
}

// Width and height from a JPEG's start-of-frame segment; (0, 0) when there is none.
std::pair<int, int> jpeg_size(const std::vector<std::uint8_t>& jpeg) {
  // Starts after the two-byte start marker. The bound keeps every byte read below, up to i + 8,
  // inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    // A segment has to begin with 0xff; anything else means the walk has lost its place, so it
    // gives up.
    if (jpeg[i] != 0xff) return {0, 0};
    const std::uint8_t marker = jpeg[i + 1];
    // The length is big-endian and includes its own two bytes but not the marker's, hence the step
    // of 2 + length at the end of the loop.
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (marker >= 0xc0 && marker <= 0xc2) {
      // Height comes before width in the segment, so the pair is read in reverse: bytes 05 00 at i
      // + 7 give a width of 1280.
      return {(jpeg[i + 7] << 8) | jpeg[i + 8], (jpeg[i + 5] << 8) | jpeg[i + 6]};
    }
    i += 2 + length;
  }
  return {0, 0};
}

class CheckTest : public CheckFolder {
 protected:
  // Checks a face in the user folder with limits wide enough that a slow machine adds no speed
  // findings. Previews are off unless a test asks for them.
  Report check(std::string_view id, bool previews = false) {
    return check_face(folders(), std::string(id), previews, ROOMY);
  }
};

TEST_F(CheckTest, AUserFaceNamedLikeAnAppFaceGetsOnlyTheClash) {
  // An empty folder is enough for the clash; the app's face needs no manifest.
  fs::create_directories(app() / "clock");
  make_face("clock", page("x"));
  // Previews are asked for, so the empty list of cases below shows that checking stopped before
  // any drawing.
  const Report report = check("clock", true);
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(
      report.findings[0],
      (Finding{
          rule::MANIFEST, Level::Error,
          "face \"clock\": the app has its own \"clock\", so a face of yours can't be called that; rename "
          "its folder",
          ""}));
  EXPECT_TRUE(report.cases.empty());
  // An id that breaks the id rule isn't a clash: the load reports it.
  fs::create_directories(app() / "Bad");
  // The app folder holds a "Bad" as well, but the finding points at face.toml, while the clash
  // above has an empty place.
  const Report bad = check("Bad");
  ASSERT_EQ(bad.findings.size(), 1u);
  EXPECT_EQ(bad.findings[0].at, "face.toml");
  EXPECT_THAT(bad.findings[0].message, HasSubstr("must be lowercase letters"));
}

TEST_F(CheckTest, ACleanFaceDrawsFivePreviewsInOrder) {
  make_face("clean", page("{{ clock }}"));
  const Report report = check("clean", true);
  EXPECT_FALSE(has_error(report)) << all_findings(report);
  // Collected in drawing order and compared as a list at the end, so a missing, extra or swapped
  // situation fails.
  std::vector<std::string_view> states;
  for (const CaseRecord& record : report.cases) {
    states.push_back(record.situation);
    ASSERT_TRUE(record.jpeg);
    EXPECT_EQ(jpeg_size(*record.jpeg), (std::pair{1280, 720}));
  }
  EXPECT_THAT(states, ElementsAre("full", "twelve_hour", "busy", "empty", "not_set_up"));
  // The same face without previews still has its cases, but they hold no image.
  EXPECT_TRUE(check_face(folders(), "clean", false, ROOMY).cases.at(0).jpeg == std::nullopt);
}

TEST_F(CheckTest, BlankAndBrightFrames) {
  // The page has no template code, so it is equally empty in all five situations. The report still
  // holds just two findings, an error at full and a warning at twelve_hour: later cases don't
  // repeat them.
  make_face("blank", "<style>body { margin: 0; background: #000 }</style>");
  const Report blank = check("blank");
  EXPECT_THAT(
      of_rule(blank, rule::BLANK),
      ElementsAre(Finding{rule::BLANK, Level::Error,
                          "draws an empty screen: show something (the clock, a message) in every state",
                          "main · full"},
                  Finding{rule::BLANK, Level::Warning,
                          "draws an empty screen: show something (the clock, a message) in every state",
                          "main · twelve_hour"}));

  // STYLE is left out because this page needs a white background, so the position is written on
  // the element itself.
  make_face("bright",
            "<style>body { margin: 0; background: #fff; color: #000; font-family: Inter }</style>"
            "<p class=\"at\" style=\"position:absolute;left:300px;top:300px\">{{ clock }}</p>");
  // The two night cases share one finding, placed at the first of them.
  const Report bright = check("bright");
  // By day (full, busy) it's fine; the empty situation is at night; not_set_up has no sun, which counts as
  // night.
  EXPECT_THAT(of_rule(bright, rule::BRIGHT), ElementsAre(Field(&Finding::at, "main · empty")));
  // The match starts at the percent sign, so the measured share of bright pixels isn't fixed by
  // the test.
  EXPECT_THAT(
      of_rule(bright, rule::BRIGHT).at(0).message,
      HasSubstr("% bright at night: keep large areas dark after sunset (data.sun.is_day), under 60%"));
}

// Runs the glyph test once for each font format; the parameter names the file type that goes into
// the app's fonts folder.
class GlyphTest : public CheckTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GlyphTest, ACharacterNoFontHasIsAnErrorUnlessHidden) {
  // Ahem lacks U+2713; the conformance files sit beside the checkout (or beside the worktrees' folder).
  fs::path ahem_woff2;
  // There is no break, so if both places have the file, the one further up is used.
  for (const char* up : {"..", "../.."}) {
    const fs::path candidate = fs::path(KIROVA_SOURCE_DIR) / up / "shared/conformance/layout/ahem.woff2";
    if (fs::exists(candidate)) ahem_woff2 = candidate;
  }
  if (ahem_woff2.empty()) GTEST_SKIP() << "shared/conformance/layout/ahem.woff2 is missing";
  const fs::path work = root_ / "font";
  fs::create_directories(work);
  fs::copy_file(ahem_woff2, work / "Ahem.woff2");
  // The parameter is a char pointer, so it is wrapped in a string_view to compare the text and not
  // the address.
  if (std::string_view(GetParam()) == "ttf") {
    // The same font as plain TrueType, made by the woff2 tools' decoder.
    if (std::system(("woff2_decompress " + (work / "Ahem.woff2").string() + " >/dev/null 2>&1").c_str()) !=
        0) {
      KIROVA_PEER_MISSING() << "woff2_decompress isn't installed";
    }
    fs::remove(work / "Ahem.woff2");
  }
  // The shipped fonts have to go, or one of them could supply the character that Ahem lacks. What
  // gets removed are links, so the shipped files themselves stay.
  only_font(std::string_view(GetParam()) == "ttf" ? work / "Ahem.ttf" : work / "Ahem.woff2");
  const std::string style =
      "<style>body { margin: 0; background: #000; color: #fff; font-family: Ahem; "
      "font-size: 40px }</style>";
  make_face("ticks", style + "<p style=\"position:absolute;left:200px;top:200px\">OK \u2713</p>");
  const Report ticks = check("ticks");
  // The character is on the page in all five situations, yet one finding is expected, placed at
  // the first case.
  EXPECT_THAT(of_rule(ticks, rule::GLYPH),
              ElementsAre(Finding{
                  rule::GLYPH, Level::Error,
                  "draws characters the fonts (Ahem) don't have, as empty boxes: \u2713 (U+2713). The "
                  "shipped fonts cover Latin, Greek and Cyrillic letters, digits, punctuation and "
                  "common symbols; use those, or draw the shape in inline SVG",
                  "main · full"}))
      << all_findings(ticks);

  // Same missing character, but transparent: no empty box can be seen, so nothing is reported.
  make_face("hidden", style +
                          "<p style=\"position:absolute;left:200px;top:200px\">OK</p>"
                          "<p style=\"position:absolute;left:200px;top:400px;color:transparent\">\u2713</p>");
  EXPECT_THAT(of_rule(check("hidden"), rule::GLYPH), IsEmpty());

  // Ten missing characters, U+2713 to U+271C. The message names the first eight, up to U+271A, and
  // counts the other two.
  make_face("many", style +
                        "<p style=\"position:absolute;left:100px;top:200px\">"
                        "\u2713\u2714\u2715\u2716\u2717\u2718\u2719\u271a\u271b\u271c</p>");
  EXPECT_THAT(of_rule(check("many"), rule::GLYPH).at(0).message,
              HasSubstr("\u271a (U+271A) and 2 more. The shipped"));
}

INSTANTIATE_TEST_SUITE_P(FontFiles, GlyphTest, ::testing::Values("ttf", "woff2"));
// Text in a script the shipped fonts don't have, written in the face itself (a Japanese face's kanji), is
// named character by character; the sample data's own text draws.
TEST_F(CheckTest, AScriptTheShippedFontsLackIsNamedInTheFinding) {
  // The kanji are literal text in the page while the event titles come from the sample data, so
  // both sources meet in one drawing.
  make_face("tokyo", page("<h1>東京</h1><p>{{ clock }} {{ date }}</p>"
                          "{% for e in data.calendar.today %}<p>{{ e.title }}</p>{% endfor %}"));
  const Report report = check("tokyo");
  const auto glyphs = of_rule(report, rule::GLYPH);
  ASSERT_FALSE(glyphs.empty()) << all_findings(report);
  // The characters are listed by code point, not in page order: 京 (4EAC) comes before 東 (6771).
  // The sentence that follows at once shows that nothing from the event titles was added.
  EXPECT_THAT(glyphs[0].message, HasSubstr("as empty boxes: 京 (U+4EAC), 東 (U+6771). The shipped"));
  EXPECT_EQ(glyphs[0].at, "main · full");
}

TEST_F(CheckTest, TextThatDoesntFitItsBox) {
  // Inter at 32 px is 31 px above the baseline and 8 below: 39 px of text, at the top of its 40 px line.
  make_face("down", page("<div style=\"width: 400px; height: 20px; line-height: 40px\">Tall text</div>"));
  // The line height plays no part in the message: it compares the 20 px box with the 39 px of the
  // text itself, not with the 40 px line.
  EXPECT_THAT(of_rule(check("down"), rule::OVERFLOW),
              ElementsAre(Field(
                  &Finding::message,
                  "\"Tall text\" doesn't fit its box: the box is 20 px tall and the text 39 px, so it's "
                  "cut off or drawn over what's next to it. Give it room (in a flex column, flex-shrink: "
                  "0 keeps a box from being squeezed), or show less")));

  // nowrap keeps the text on one line; otherwise it would wrap and the width would not be
  // exceeded.
  make_face("across", page("<div style=\"width: 200px; white-space: nowrap\">A line of text far too long for "
                           "its box to hold</div>"));
  const auto across = of_rule(check("across"), rule::OVERFLOW);
  ASSERT_EQ(across.size(), 1u);
  // The quoted text is shortened, so "to hold" gives way to an ellipsis. The text's own width is
  // left out of the match.
  EXPECT_THAT(across[0].message,
              HasSubstr("\"A line of text far too long for its box…\" doesn't fit its box: the box "
                        "is 200 px wide and the text"));
  EXPECT_THAT(across[0].message, HasSubstr("Let it wrap, or end it in an ellipsis"));

  // Same text and same width as above, but the cut is declared with an ellipsis, so it counts as
  // intended.
  make_face("ellipsis",
            page("<div style=\"width: 200px; white-space: nowrap; overflow: hidden; text-overflow: "
                 "ellipsis\">A line of text far too long for its box to hold</div>"));
  EXPECT_THAT(of_rule(check("ellipsis"), rule::OVERFLOW), IsEmpty());

  // A span inside a narrow block: the block's box is the one the text must fit.
  make_face("span",
            page("<div style=\"width: 200px; white-space: nowrap\"><span>A span of text far too long for "
                 "the block</span></div>"));
  // Just the presence of a finding matters here; its wording is covered by the cases above.
  EXPECT_THAT(of_rule(check("span"), rule::OVERFLOW), Not(IsEmpty()));
}

TEST_F(CheckTest, TextPastTheEdgeOrOutsideTheSafeArea) {
  // Two texts with the same problem end up in one finding that names both. The zero margin keeps
  // the browser-style paragraph margin from moving them.
  make_face("edge", STYLE +
                        "<p style=\"position:absolute;left:-20px;top:300px;margin:0\">Cut one</p>"
                        "<p style=\"position:absolute;left:-20px;top:400px;margin:0\">Cut two</p>");
  EXPECT_THAT(of_rule(check("edge"), rule::OFF_CANVAS),
              ElementsAre(Field(
                  &Finding::message,
                  "\"Cut one\" and \"Cut two\" reach past the edge of the 1280\u00d7720 canvas, so it's "
                  "cut off: keep text inside the safe area (48 px from the top and bottom, 64 px from "
                  "the sides)")));
  // At 10 px the text is inside the canvas but short of the 64 px side margin, so it falls between
  // the two rules.
  make_face("margin", STYLE + "<p style=\"position:absolute;left:10px;top:300px;margin:0\">Near</p>");
  const Report margin = check("margin");
  EXPECT_THAT(of_rule(margin, rule::SAFE_AREA),
              ElementsAre(Field(
                  &Finding::message,
                  "\"Near\" is outside the safe area, which a TV may crop or shift: keep text 48 px from "
                  "the top and bottom and 64 px from the sides (backgrounds and decoration may bleed)")));
  // The two rules don't overlap for this text: it is reported as too near the edge, not as cut
  // off.
  EXPECT_THAT(of_rule(margin, rule::OFF_CANVAS), IsEmpty());
}

TEST_F(CheckTest, WeatherNeedsItsAttribution) {
  // The data list names weather, so the missing credit is the one thing wrong with how this face
  // uses it.
  make_face("bare", page("{% if data.weather %}{{ data.weather.temp }}°{% endif %} {{ clock }}"), "",
            "[\"weather\"]");
  const auto bare = of_rule(check("bare"), rule::WEATHER_ATTRIBUTION);
  // One finding covers all the situations that show weather, placed at the first.
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].message,
            "shows weather without \"Weather data by Open-Meteo.com\": Open-Meteo's licence asks for the "
            "credit wherever its "
            "data shows (the text, or images.weather_mark_dark / _light)");
  EXPECT_EQ(bare[0].at, "main · full");
  // The credit sits inside the same condition as the temperature, so the two appear and disappear
  // together.
  make_face("credited",
            page("{% if data.weather %}{{ data.weather.temp }}° Weather data by Open-Meteo.com{% endif %}"),
            "", "[\"weather\"]");
  EXPECT_THAT(of_rule(check("credited"), rule::WEATHER_ATTRIBUTION), IsEmpty());
}

TEST_F(CheckTest, PageLintFindingsCarryTheCase) {
  // This image exists, so the IMAGE expectation below can show that a file in the folder raises
  // nothing. make_face adds its files to the same folder afterwards.
  write(user() / "lint" / "assets" / "rain.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // One page breaks five rules at once: an unknown class, a script, a remote image, a missing
  // image, and CSS with stray braces and a misspelt property.
  make_face("lint", page("<p tw=\"text-white made-up\">a</p><script>1</script><img src=\"https://x/y.png\">"
                         "<img src=\"assets/missing.png\"><img src=\"assets/rain.svg\">"
                         "<style>p { color: red; } }}} {</style><p style=\"colour: red\">b</p>"));
  const Report report = check("lint");
  for (std::string_view rule : {rule::TAILWIND, rule::SCRIPT, rule::REMOTE, rule::IMAGE, rule::CSS}) {
    const auto found = of_rule(report, rule);
    ASSERT_FALSE(found.empty()) << rule << "\n" << all_findings(report);
    EXPECT_EQ(found[0].at, "main · full");
  }
  // The page has three images, but a single finding is expected here: the https one belongs to the
  // REMOTE rule and rain.svg is present.
  EXPECT_THAT(of_rule(report, rule::IMAGE),
              ElementsAre(Field(&Finding::message,
                                "assets/missing.png isn't in the face's folder, so it doesn't draw")));
  const auto css = of_rule(report, rule::CSS);
  // At least one CSS finding has to be an error; the level of the misspelt property's finding is
  // left open.
  EXPECT_TRUE(std::any_of(css.begin(), css.end(), [](const Finding& f) { return f.level == Level::Error; }));
  EXPECT_THAT(
      css, Contains(Field(&Finding::message, "colour isn't a property the renderer draws, so it's ignored")));
}

// What the renderer keeps without drawing, or can't read once var() is substituted, is reported from its
// record of each case's render; each declaration is written as it is and through a custom property.
TEST_F(CheckTest, WhatTheRendererDoesntDrawIsReportedWithAndWithoutVar) {
  struct Row {
    std::string_view property, value;
    std::string_view message;      // the "css" finding both forms give; empty: none may name the property
    std::string_view around = "";  // more of the element's style
    bool in_a_line = false;        // a span in a line of text rather than a block
    // Also through var(); not for float: none, whose value a dropped property never gets substituted.
    bool through_var = true;
  };
  // The message is empty in all these rows, so they all expect silence. `around` supplies what a
  // property needs to have an effect, such as a border-width for border-left-style.
  const Row rows[] = {
      {"backdrop-filter", "blur(8px)", ""},  // drawn
      {"-webkit-backdrop-filter", "blur(8px)", ""},
      {"text-indent", "2em", ""},  // drawn
      {"text-align", "justify", ""},
      {"word-spacing", "4px", ""},                 // drawn
      {"vertical-align", "middle", "", "", true},  // drawn
      {"vertical-align", "4px", "", "", true},
      {"text-decoration", "underline", ""},  // drawn
      {"text-decoration", "overline", ""},
      {"text-decoration-line", "line-through", ""},
      {"text-decoration-thickness", "2px", ""},
      {"text-underline-offset", "2px", ""},
      {"font-variant", "small-caps", ""},
      {"font-variant-caps", "all-small-caps", ""},
      {"border", "6px double #fff", ""},  // drawn
      {"border-style", "groove", ""},
      {"border-style", "ridge", ""},
      {"border-left-style", "inset", "", "border-width: 4px"},
      {"border-style", "outset", ""},
      {"opacity", "0.5", "", "", true},  // drawn on inline boxes too
      {"top", "4px", "", "position: relative", true},
      {"filter", "blur(2px)", "", "", true},
      {"background-clip", "text", "", "color: transparent; background-image: linear-gradient(#f00, #00f)"},
      {"-webkit-background-clip", "text", "",
       "color: transparent; background-image: linear-gradient(#f00, #00f)"},
      {"display", "table", ""},                                      // drawn as tables
      {"background", "color-mix(in srgb, #ff375f 30%, white)", ""},  // colour functions, var() in them too
      {"border", "6px solid color-mix(in oklch, #ff375f 30%, white)", ""},
      {"background", "conic-gradient(#0a84ff calc(40 * 1%), #333 0)", ""},
      {"display", "table-cell", ""},
      {"float", "none", "", "", false, false},
      {"pointer-events", "none", ""},
      {"cursor", "pointer", ""},
      {"user-select", "none", ""},
      {"-webkit-font-smoothing", "antialiased", ""},
      {"-moz-osx-font-smoothing", "grayscale", ""},
      {"text-rendering", "optimizeLegibility", ""},
      {"will-change", "transform", ""},
      {"transition", "opacity 0.3s ease", ""},
      {"transition-property", "opacity", ""},
      {"animation", "spin 2s linear infinite", ""},
      {"animation-name", "spin", ""},
  };
  std::string body;
  // Appends one element to the shared body. A row with `around` gives, for example,
  // style="border-width: 4px; border-left-style: inset".
  auto element = [&](const Row& row, const std::string& style) {
    const std::string styled =
        fmt::format("style=\"{}{}{}\"", row.around, row.around.empty() ? "" : "; ", style);
    // The inline form puts the style on a span after the letter A, so the property applies within
    // a line of text.
    body += row.in_a_line ? fmt::format("<div>A<span {}>g</span></div>", styled)
                          : fmt::format("<div {}>Ag</div>", styled);
  };
  for (const Row& row : rows) {
    element(row, fmt::format("{}: {}", row.property, row.value));
    // The second form for blur(8px) is "--v: blur(8px); backdrop-filter: var(--v)". Elements can
    // all use the name --v because each sets it on itself.
    if (row.through_var) element(row, fmt::format("--v: {}; {}: var(--v)", row.value, row.property));
  }
  // Values that fail once substituted; written out, the parser refuses them (a syntax error).
  struct Unreadable {
    std::string_view custom, property, value, written;
    std::string_view message;  // through var()
  };
  // In the first row, width: var(--c) turns into width: #ff375f, which can be seen to be wrong
  // only after substitution.
  const Unreadable unreadable[] = {
      {"--c: #ff375f", "width", "var(--c)", "#ff375f",
       "width: #ff375f isn't a value the renderer draws, so it's ignored"},
      {"--w: 6px; --s: wobbly", "border", "var(--w) var(--s) red", "6px wobbly red",
       "border: 6px wobbly red isn't a value the renderer draws, so it's ignored"},
      {"--x: 12", "background", "linear-gradient(var(--x), red)", "linear-gradient(12, red)",
       "background: linear-gradient(12, red) isn't a value the renderer draws, so it's ignored"},
  };

  for (const Unreadable& u : unreadable) {
    // Each value goes in twice, and the two forms expect different results: a warning through
    // var() and an error when written out.
    body += fmt::format("<div style=\"{}; {}: {}\">a</div>", u.custom, u.property, u.value);
    body += fmt::format("<div style=\"{}: {}\">a</div>", u.property, u.written);
  }
  // Where a browser would draw nothing of them either: a box that isn't drawn, vertical-align on a block.
  body += "<div style=\"display: none; text-indent: 3em\">a</div><div style=\"vertical-align: sub\">a</div>";
  // Everything is drawn as one page in one check, so all the findings share a list and the
  // expectations below have to tell them apart by their text.
  make_face("undrawn", page(body));
  const Report report = check("undrawn");
  const auto css = of_rule(report, rule::CSS);
  // Matches a finding by its level and its complete message, not by a part of it.
  auto warning = [](std::string_view message) {
    return AllOf(Field(&Finding::level, Level::Warning), Field(&Finding::message, std::string(message)));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{}: {}", row.property, row.value));
    if (row.message.empty()) {
      // Messages begin with the declaration they are about.
      const std::string declaration = fmt::format("{}: {} ", row.property, row.value);
      EXPECT_THAT(css, Not(Contains(Field(&Finding::message, StartsWith(declaration)))));
      // Catches messages that name the property alone, like "colour isn't a property". The space
      // keeps border from matching border-style, and the expected "border: 6px wobbly red" finding
      // doesn't match either.
      EXPECT_THAT(css, Not(Contains(Field(&Finding::message, StartsWith(std::string(row.property) + " ")))));
    } else {
      EXPECT_THAT(css, Contains(warning(row.message)));
    }
  }
  for (const Unreadable& u : unreadable) {
    SCOPED_TRACE(u.written);
    EXPECT_THAT(css, Contains(warning(u.message)));
    // The parser's message quotes the value first and then names the property, unlike the warning,
    // which starts with the declaration.
    EXPECT_THAT(
        css, Contains(AllOf(Field(&Finding::level, Level::Error),
                            Field(&Finding::message, HasSubstr(fmt::format("\"{}\" isn't a value {} can take",
                                                                           u.written, u.property))))));
  }
  // 3em and sub are used nowhere else on the page, so finding either in a message would point to
  // the two elements added last.
  EXPECT_THAT(css, Not(Contains(Field(&Finding::message, HasSubstr("3em")))));
  EXPECT_THAT(css, Not(Contains(Field(&Finding::message, HasSubstr("vertical-align: sub")))));
  EXPECT_EQ(css[0].at, "main · full");
}

TEST_F(CheckTest, UnknownFieldsAndOptionsAndTheDataList) {
  // The page mixes plain reads with membership tests on both options and data, and reads weather
  // while the data list holds just calendar.
  make_face("reads",
            page("{{ data.weathr }}{{ options.accent }}{{ clock }}{{ 'x' if 'size' in options }}"
                 "{{ 'y' if 'wether' in data }}"
                 "{% if data.weather %}{{ data.weather.temp }} Weather data by Open-Meteo.com{% endif %}"),
            "\n[[options]]\nid = \"theme\"\nlabel = \"Theme\"\nkind = \"choice\"\n"
            "choices = [{ id = \"dark\", label = \"Dark\" }, { id = \"light\", label = \"Light\" }]\ndefault "
            "= \"dark\"\n",
            "[\"calendar\"]");
  const Report report = check("reads");
  // Order matters here: the misspelling found in the template comes before the one seen while
  // drawing.
  EXPECT_THAT(
      of_rule(report, rule::UNKNOWN_FIELD),
      ElementsAre(
          Finding{rule::UNKNOWN_FIELD, Level::Error,
                  "data.weathr doesn't exist: data has calendar, reminders, sun, weather", "main.html"},
          // A membership test is seen only while drawing, where no template is named.
          Finding{rule::UNKNOWN_FIELD, Level::Error,
                  "data.wether doesn't exist: data has calendar, reminders, sun, weather", ""}));
  // The test for 'size' in options adds nothing: asking whether an option exists isn't reported,
  // unlike the same question about data.
  EXPECT_THAT(
      of_rule(report, rule::UNKNOWN_OPTION),
      ElementsAre(Finding{rule::UNKNOWN_OPTION, Level::Warning,
                          "options.accent isn't one of the face's options in face.toml (it has: theme), so "
                          "it's always empty",
                          "main.html"}));
  // The misspelt data.weathr doesn't turn up in this rule; it is already covered as an unknown
  // field.
  EXPECT_THAT(
      of_rule(report, rule::DATA_LIST),
      ElementsAre(Finding{rule::DATA_LIST, Level::Warning,
                          "reads data.weather, but face.toml's data list leaves out \"weather\", so Settings "
                          "won't offer it for this face: add data = [\"weather\", …] above [[styles]]",
                          "face.toml"}));
}

// A style that extends a layout reads what the layout reads; a layout that isn't there is reported as a
// missing include is.
TEST_F(CheckTest, AStyleExtendingALayoutIsCheckedWithIt) {
  // The style's own template has no mistake in it. The misspelt field is in the layout, so a
  // finding proves that the layout was followed.
  const fs::path folder =
      make_face("child", "{% extends \"layout.html\" %}{% block body %}{{ clock }}{% endblock %}");
  write(folder / "layout.html", page("{{ data.weathr }}{% block body %}{% endblock %}"));
  const Report report = check("child");
  EXPECT_THAT(of_rule(report, rule::UNKNOWN_FIELD),
              Contains(Field(&Finding::message,
                             "data.weathr doesn't exist: data has calendar, reminders, sun, weather")))
      << all_findings(report);

  // Neither of these two faces gets a layout.html, so one fails on extends and the other on
  // include.
  make_face("orphan", "{% extends \"layout.html\" %}{% block body %}{{ clock }}{% endblock %}");
  make_face("includer", page("{% include \"layout.html\" %}{{ clock }}"));
  // Runs a complete check each time it is called and returns the template messages in report
  // order.
  const auto template_errors = [&](std::string_view id) {
    std::vector<std::string> said;
    for (const Finding& f : of_rule(check(id), rule::TEMPLATE)) said.push_back(f.message);
    return said;
  };
  const auto orphan = template_errors("orphan"), includer = template_errors("includer");
  ASSERT_FALSE(orphan.empty());
  EXPECT_THAT(orphan[0], HasSubstr("layout.html"));
  ASSERT_FALSE(includer.empty());
  // The first messages must be identical, so the wording can't depend on how the missing file was
  // asked for.
  EXPECT_EQ(orphan[0], includer[0]);
}

TEST_F(CheckTest, OptionVariantsAreDrawnButGiveNoPreviews) {
  // The first three options apply to both styles, and theme is limited to "side". The main page
  // reads theme too, which must not give it theme cases.
  const fs::path folder = make_face(
      "variants", page("{{ options.show }}{{ options.title }}{{ options.accent }}{{ options.theme }}"),
      "\n[[styles]]\nid = \"side\"\nname = \"Side\"\ntemplate = \"side.html\"\n"
      "\n[[options]]\nid = \"show\"\nlabel = \"Show\"\nkind = \"toggle\"\ndefault = false\n"
      "\n[[options]]\nid = \"title\"\nlabel = \"Title\"\nkind = \"text\"\ndefault = \"\"\n"
      "\n[[options]]\nid = \"accent\"\nlabel = \"Accent\"\nkind = \"colour\"\ndefault = \"#123456\"\n"
      "\n[[options]]\nid = \"theme\"\nlabel = \"Theme\"\nkind = \"choice\"\nstyles = [\"side\"]\n"
      "choices = [{ id = \"a\", label = \"A\" }, { id = \"b\", label = \"B\" }, { id = \"c\", label = \"C\" "
      "}]\n"
      "default = \"b\"\n");
  write(folder / "side.html", page("{{ options.theme }}"));
  const Report report = check("variants", true);
  std::vector<std::string> drawn;
  int previews = 0;
  for (const CaseRecord& record : report.cases) {
    // Writes a case as its style, its situation and, if an option was changed, the option with its
    // value: "side full theme=a".
    drawn.push_back(record.style_id + " " + std::string(record.situation) +
                    (record.option ? " " + record.option->first + "=" + record.option->second : ""));
    if (record.jpeg) ++previews;
    // Holds in both directions: situation cases must have an image and option cases must not.
    EXPECT_EQ(record.jpeg.has_value(), !record.option);
  }
  // Option values are drawn in the full situation, after the style's five. Main has 5 + 3 cases
  // and side has 5 + 3 + 2. Theme b is missing because it is the default, which the situations
  // already show.
  EXPECT_THAT(drawn,
              ElementsAre("main full", "main twelve_hour", "main busy", "main empty", "main not_set_up",
                          "main full show=true",
                          "main full title=A title long enough to need an ellipsis "
                          "somewhere on the screen",
                          "main full accent=#ff375f", "side full", "side twelve_hour", "side busy",
                          "side empty", "side not_set_up", "side full show=true",
                          "side full title=A title long enough to need an ellipsis somewhere on the screen",
                          "side full accent=#ff375f", "side full theme=a", "side full theme=c"))
      << all_findings(report);
  // Two styles with five situations each.
  EXPECT_EQ(previews, 10);
}

TEST_F(CheckTest, SlowCasesWarnAndAVerySlowOneEndsTheCheck) {
  make_face("slow", page("{{ clock }}"));
  // Each case takes its own copy of the clock twice: at its start and after drawing.
  auto stepping = [](std::chrono::milliseconds step) {
    // The lambda keeps its own time and moves it on by one step per call, so the two readings of a
    // case differ by exactly one step, whatever the real speed.
    return [now = std::chrono::steady_clock::time_point(), step]() mutable { return now += step; };
  };
  Findings warned;
  // 1000 ms is under the 1500 ms threshold, so all five cases are drawn and no slow warning
  // appears.
  const auto cases = run(folders(), "slow", true, warned, stepping(std::chrono::milliseconds(1000)));
  EXPECT_EQ(cases.size(), 5u);
  EXPECT_THAT(warned.list(), Contains(Finding{rule::SLOW, Level::Warning,
                                              "took 1000 ms to draw; keep it under 1500 ms", "main · full"})
                                 .Times(0));
  Findings slow;
  // 2000 ms is over the warning threshold but under the 5000 ms limit: the face is reported, yet
  // all five cases are still drawn.
  EXPECT_EQ(run(folders(), "slow", true, slow, stepping(std::chrono::milliseconds(2000))).size(), 5u);
  EXPECT_THAT(slow.list(), Contains(Finding{rule::SLOW, Level::Warning,
                                            "took 2000 ms to draw; keep it under 1500 ms", "main · full"}));
  Findings stopped;
  // 6000 ms is over the limit. The check ends at the first case, and that case isn't kept either,
  // so the list is empty.
  EXPECT_THAT(run(folders(), "slow", true, stopped, stepping(std::chrono::milliseconds(6000))), IsEmpty());
  EXPECT_THAT(
      stopped.list(),
      Contains(Finding{rule::SLOW, Level::Error,
                       "took 6000 ms to draw; a cast gives up on a frame after 5000 ms, and it should take "
                       "under 1500 ms",
                       "main · full"}));
}

// A check that has run for one drawing's limit starts no more drawings, so the face tools are held for
// at most about twice that; the cases' own clocks say each drawing was quick.
TEST_F(CheckTest, ACheckStartsNoDrawingOnceItHasRunForOneDrawingsLimit) {
  make_face("long", page("{{ clock }}"));
  // The time never changes, so each case measures 0 ms by its own clock and can't cause a finding
  // about one slow drawing.
  const auto still = [] { return std::chrono::steady_clock::time_point(); };
  Findings findings;
  const auto cases = run(folders(), "long", false, findings, still, {.warning_ms = 1, .error_ms = 1}, 1);
  // How many drawings start within 1 ms depends on the machine, so the test asks for fewer than
  // five and not for an exact number.
  EXPECT_LT(cases.size(), 5u);
  EXPECT_THAT(
      findings.list(),
      Contains(AllOf(Field(&Finding::rule, rule::SLOW), Field(&Finding::level, Level::Warning),
                     Field(&Finding::message, HasSubstr("drawings: a check may take 1 ms, so the rest "
                                                        "weren't drawn; make the face quicker to draw")))));
}

TEST_F(CheckTest, AFaceAsksForAtMostSixteenStylesAndAHundredAndTwentyDrawings) {
  // These 17 styles are added to the "main" that make_face writes, which makes the 18 in the
  // message.
  std::string many;
  for (int i = 0; i < 17; ++i)
    many += fmt::format("[[styles]]\nid = \"s{0}\"\nname = \"S{0}\"\ntemplate = \"main.html\"\n", i);
  make_face("styles", page("{{ clock }}"), many);
  const Report styles = check("styles");
  // The comparison is with the whole report, so the limit has to be the one thing reported.
  EXPECT_THAT(styles.findings,
              ElementsAre(Finding{rule::SIZE, Level::Error,
                                  "face.toml has 18 styles; a face may have at most 16", "face.toml"}))
      << all_findings(styles);

  // 130 choices make 134 drawings: five situations and the 129 choices that those don't already
  // show.
  std::string choices;
  for (int i = 0; i < 130; ++i)
    choices += fmt::format("{}{{ id = \"c{}\", label = \"C\" }}", i ? ", " : "", i);
  // The face has a single style, so it is the option alone that takes it past 120.
  make_face("choices", page("{{ clock }}"),
            "[[options]]\nid = \"pick\"\nlabel = \"Pick\"\nkind = \"choice\"\nchoices = [" + choices + "]\n");
  EXPECT_THAT(
      check("choices").findings,
      ElementsAre(Finding{rule::SIZE, Level::Error,
                          "checking the face takes 134 drawings (five situations for each style, and each "
                          "option value); the most is 120: use fewer styles, options or choices",
                          "face.toml"}));
}

TEST_F(CheckTest, BadInputEndsInFindings) {
  struct Row {
    std::string id;
    std::string html;
    std::string_view rule;
  };
  const std::vector<Row> rows = {
      {"forever", "{% for i in range(1000000000) %}{{ i }}{% endfor %}", rule::TEMPLATE},
      {"huge", "{{ ('x' * 2000000)|safe }}", rule::SIZE},
  };
  // A billion loop turns and two million characters of output both have to end in a finding; its
  // wording isn't checked.
  for (const Row& row : rows) {
    make_face(row.id, row.html);
    EXPECT_FALSE(of_rule(check(row.id), row.rule).empty()) << row.id;
  }

  // 100,000 nested elements must neither crash the drawing nor stop it: all five cases have to be
  // there, whatever the findings say.
  make_face("deep",
            "<style>body { background: #000; color: #fff; font-family: Inter }</style>{{ clock }}"
            "{{ ('<i>' * 100000)|safe }}x{{ ('</i>' * 100000)|safe }}");
  const Report deep = check("deep");
  EXPECT_EQ(deep.cases.size(), 5u) << all_findings(deep);

  // The image asks for 20000 by 20000 pixels, far more than the canvas. It must not keep any of
  // the five situations from being drawn.
  write(user() / "big" / "assets" / "big.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\"><rect width=\"20000\" "
        "height=\"20000\" fill=\"#fff\"/></svg>");
  make_face("big", page("<img src=\"assets/big.svg\"> {{ clock }}"));
  const Report big = check("big");
  EXPECT_EQ(big.cases.size(), 5u) << all_findings(big);

  const fs::path toml = make_face("toml", page("x"));
  // Replaces the valid manifest that make_face has just written, so the syntax error is the one
  // fault in the face.
  write(toml / "face.toml", "name = \"unclosed\n[[styles");
  const Report broken = check("toml");
  // A manifest that can't be parsed gives one finding and no follow-up errors.
  ASSERT_EQ(broken.findings.size(), 1u);
  EXPECT_EQ(broken.findings[0].rule, std::string_view("manifest"));
  EXPECT_EQ(broken.findings[0].at, "face.toml");

  // 100 MB of template: the package rules refuse it before anything is read.
  const fs::path large = make_face("large", "x");
  // The size is set without writing any content, which keeps the test itself quick.
  fs::resize_file(large / "main.html", 100'000'000);
  const Report too_large = check("large");
  ASSERT_EQ(too_large.findings.size(), 1u) << all_findings(too_large);
  EXPECT_EQ(too_large.findings[0].rule, std::string_view("size"));
  // No cases means that nothing was drawn from the oversized template.
  EXPECT_TRUE(too_large.cases.empty());
}

TEST_F(CheckTest, TheShippedFacesPassInEverySituation) {
  // Copied into the user folder because the check helper looks there; the copy is removed with the
  // temporary folder.
  fs::copy(SHIPPED_FACES / "tests" / "data" / "example", user() / "example", fs::copy_options::recursive);
  const Report example = check("example", true);
  EXPECT_FALSE(has_error(example)) << all_findings(example);
  // 14 cases in all. Changing the example's options changes this sum.
  EXPECT_EQ(example.cases.size(), 5u + 2 + 6 + 1);  // five situations, appearance, accent, the mark toggle
  // The app's faces are checked without the clash. Agents: the list in five situations; grid and focus
  // each in five and with each toggle turned over.
  const Report agents = check_loaded({SHIPPED_FACES, user()}, "agents", true, ROOMY);
  EXPECT_FALSE(has_error(agents)) << all_findings(agents);
  // 19 cases: 5 for the list, then 7 each for grid and focus.
  ASSERT_EQ(agents.cases.size(), 5u + 2 * (5 + 2));
  // Previews are kept for the situations, not for the option cases.
  for (const CaseRecord& record : agents.cases) {
    // Option cases have no image, so they have to be skipped before the assertion on the preview.
    if (record.option) continue;
    ASSERT_TRUE(record.jpeg);
    EXPECT_EQ(jpeg_size(*record.jpeg), (std::pair{1280, 720}));
  }
  // Home: main with the two other appearances and its calendar and weather toggles; morning with its
  // reminders toggle too.
  const Report home = check_loaded({SHIPPED_FACES, user()}, "home", true, ROOMY);
  EXPECT_FALSE(has_error(home)) << all_findings(home);
  // 9 cases for main and 10 for morning, the extra one being the reminders toggle.
  EXPECT_EQ(home.cases.size(), (5u + 2 + 2) + (5 + 2 + 3));
}

}  // namespace
}  // namespace kirova::check

namespace kirova::check {
namespace {

TEST_F(CheckTest, DrawingStopsAtItsDeadline) {
  // Goes below the check and uses the canvas itself, so the deadline can be handed in directly.
  const fs::path folder = make_face("late", page("{{ clock }}"));
  auto face = faces::LoadedFace::load_user(folder);
  ASSERT_TRUE(face) << face.error().to_string();
  auto canvas = engine::make_canvas(app(), *face, CHECK_WIDTH, CHECK_HEIGHT);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  const std::string html = page("<p>late</p>");
  // A deadline that has already passed gives the same result on a fast machine and a slow one.
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // Missing the deadline has to come back as an error value with a readable message, not as a
  // half-drawn frame.
  auto late = canvas->draw(html, care::CareFrame{}, {}, past);
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().to_string(), HasSubstr("the page took longer than its time limit to draw"));
  // Measuring obeys the same deadline as drawing.
  EXPECT_FALSE(canvas->measure(html, {}, past));
  const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  // The same canvas then draws the same page with time to spare, so a missed deadline doesn't
  // leave it unusable.
  EXPECT_TRUE(canvas->draw(html, care::CareFrame{}, {}, later));
}

}  // namespace
}  // namespace kirova::check
