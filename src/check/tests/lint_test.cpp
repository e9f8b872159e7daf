// The page lint and the CSS checks on small pages.
#include "check/lint.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "htmldraw/css/drawn.h"
#include "htmldraw/css/keywords.h"
#include "htmldraw/css/tests/test_support.h"

namespace kirova::check {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> messages(const std::vector<LintItem>& items) {
  std::vector<std::string> out;
  for (const LintItem& item : items) out.push_back(item.message);
  return out;
}

class LintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-lint-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "face" / "assets");
    std::ofstream(root_ / "face" / "assets" / "rain.SVG") << "<svg/>";
    std::ofstream(root_ / "outside.png") << "png";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::vector<LintItem> lint(std::string_view page) {
    return lint_page(page, root_ / "face", {"inter", "inter display", "jetbrains mono"});
  }
  fs::path root_;
};

TEST(DecodeEntities, ReplacesOnlyTheKnownReferences) {
  EXPECT_EQ(decode_entities("a&lt;b&#x41;&#66;"), "a<bAB");
  EXPECT_EQ(decode_entities("&unknown; &#xD800; &AMP; &#x110000;"), "&unknown; &#xD800; &AMP; &#x110000;");
  EXPECT_EQ(decode_entities("&#+65;&quot;&apos;&gt;&amp;"), "A\"'>&");
  EXPECT_EQ(decode_entities("&#x2713;"), "\xe2\x9c\x93");
  EXPECT_EQ(decode_entities("&abcdefghij;"), "&abcdefghij;");  // a name of ten bytes is too long
  EXPECT_EQ(decode_entities("no ampersand"), "no ampersand");
}

TEST(AttributeValues, GroupByQuoteAndTheCharacterBefore) {
  const std::string page =
      "<img src='b.png'><img\nsrc=\"c.png\"><img src=\" a.png \"><p xsrc=\"x\" src=d.png>"
      "<img src=\"e&amp;f.png\"><img src=\"open";
  EXPECT_THAT(attribute_values(page, "src"), ElementsAre("a.png", "e&f.png", "c.png", "b.png"));
}

TEST_F(LintTest, TagsAndRemotePatternsAreFoundOnceWhateverTheirCase) {
  const auto items = lint(
      "<SCRIPT>x</script><script></script><linker><iframe></iframe>"
      "<img src=\"HTTP://x/a.png\"><div style=\"background: url('https://x')\"></div>");
  EXPECT_THAT(
      messages(items),
      ElementsAre("<script> never runs: there's no JavaScript. Work things out in the template ({% if %}, "
                  "{% for %}, filters)",
                  "<iframe> isn't drawn: faces are a still picture, made of text, boxes and images",
                  "<link> isn't drawn: faces are a still picture, made of text, boxes and images",
                  "`src=\"http…`: nothing is fetched (no network); use the shipped fonts, the face's assets/ "
                  "and inline SVG",
                  "`url('http…`: nothing is fetched (no network); use the shipped fonts, the face's assets/ "
                  "and inline SVG",
                  "<img src=\"HTTP://x/a.png\"> doesn't draw: images come from the face's assets/ folder or "
                  "images.<key>"));
  EXPECT_EQ(items[0].rule, std::string_view("script"));
  EXPECT_EQ(items[0].level, Level::Error);
}

TEST_F(LintTest, ImagesComeFromTheFaceOrTheApp) {
  const auto items = lint(
      "<img src=\"assets/rain.SVG\"><img src=\"images/weather_mark_dark\"><img "
      "src=\"data:image/png;base64,AA\">"
      "<img src=\"assets/logo.gif\"><img src=\"assets/missing.png\"><img src=\"/abs.png\"><img src=\"\">"
      "<img src=\"assets/../../outside.png\"><img src=\"assets/../assets/rain.SVG\">");
  EXPECT_THAT(
      messages(items),
      ElementsAre("assets/logo.gif doesn't draw: images are SVG, PNG or JPEG",
                  "assets/missing.png isn't in the face's folder, so it doesn't draw",
                  "<img src=\"/abs.png\"> doesn't draw: images come from the face's assets/ folder or "
                  "images.<key>",
                  // Paths that step out of the face are never looked up, even when the file exists.
                  "assets/../../outside.png isn't in the face's folder, so it doesn't draw",
                  "assets/../assets/rain.SVG isn't in the face's folder, so it doesn't draw"));
}

TEST_F(LintTest, TailwindFontsAndSmallText) {
  const auto items = lint(
      "<p tw=\"text-white p-4\">a</p><p tw=\"flex  made-up\xc2\xa0\">b</p>"
      "<style>p { font-family: Inter, \"Helvetica Neue\", sans-serif, ui-rounded, var(--f); font-size: 12px }"
      "h1 { font-size: 18px } h2 { font-size: 0px } h3 { font-size: 1.2em } h4 { font-size: 12pt }"
      "h5 { font-size: 17.5px } h6 { font-family: 'JetBrains Mono', Comic }</style>");
  EXPECT_THAT(
      messages(items),
      ElementsAre("tw=\"made-up\" isn't a Tailwind class the renderer knows, so it does nothing",
                  "font \"Helvetica Neue\" isn't shipped, so it isn't used (fonts: Inter, Inter Display, "
                  "JetBrains Mono)",
                  "font \"Comic\" isn't shipped, so it isn't used (fonts: Inter, Inter Display, JetBrains "
                  "Mono)",
                  "font-size: 12px: text under 18 px is hard to read from across a room",
                  "font-size: 17.5px: text under 18 px is hard to read from across a room"));
}

// The generic and system families draw with the shipped fonts, quoted or not (the renderer maps the
// name either way), so only names the renderer has no font for are reported.
TEST_F(LintTest, GenericAndSystemFamiliesAreShipped) {
  struct Case {
    std::string_view family;
    std::vector<std::string> reported;
  };
  const std::vector<Case> cases = {
      {"cursive", {}},
      {"fantasy", {}},
      {"-apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto", {"Segoe UI", "Roboto"}},
      {"blinkmacsystemfont", {}},
      {"system-ui, sans-serif, serif, monospace", {}},
      {"ui-sans-serif, ui-serif, ui-monospace, ui-rounded", {}},
      {"'sans-serif', \"Monospace\"", {}},
      {"Sans-Serif-Pro, serif-ish", {"Sans-Serif-Pro", "serif-ish"}},
      {"inherit", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& name : c.reported) {
      expected.push_back(fmt::format(
          "font \"{}\" isn't shipped, so it isn't used (fonts: Inter, Inter Display, JetBrains Mono)", name));
    }
    EXPECT_EQ(messages(lint(fmt::format("<style>p {{ font-family: {} }}</style>", c.family))), expected)
        << c.family;
  }
}

// Tables are drawn as tables: neither the tags nor display: table are reported.
TEST_F(LintTest, PseudoElementsAndFloatsTheRendererDropsAreReportedButNotTables) {
  const auto items = lint(
      "<style>td::selection { color: red } li::marker { color: blue } p::before { content: \"x\" }"
      " td::first-line { color: red }"
      " .grid { display: table; float: left } .n { width: 10cqw }</style>"
      "<TABLE class=\"agenda\"><tr><td>a</td></tr></TABLE><table><tr><td>b</td></tr></table>"
      "<tablex></tablex><div style=\"display: table-cell; list-style: square inside\"></div>");
  EXPECT_THAT(messages(items),
              ElementsAre("line 1, column 157: \"10cqw\" isn't a value width can take",
                          "::selection isn't a pseudo-element the renderer draws, so its rules are ignored"));
  for (const LintItem& item : items) {
    const bool syntax = item.message.find("10cqw") != std::string::npos;
    EXPECT_EQ(item.level, syntax ? Level::Error : Level::Warning) << item.message;
  }
}

// The renderer's own lists of what it draws, walked beside the checker: whatever it draws gets no
// finding, and whatever it reads but drops gets one, so the two can't drift apart.
TEST_F(LintTest, FollowsTheRenderersListOfWhatItDraws) {
  auto css_items = [&](const std::string& css) {
    std::vector<std::string> out;
    for (const LintItem& item : lint("<style>" + css + "</style>")) {
      if (item.rule == std::string_view(rule::CSS)) out.push_back(item.message);
    }
    return out;
  };
  for (std::size_t i = 0; i < htmldraw::css::kPropertyCount; ++i) {
    const auto name = std::string(htmldraw::css::property_name(static_cast<htmldraw::css::PropertyId>(i)));
    EXPECT_THAT(css_items("a { " + name + ": inherit }"), IsEmpty()) << name;
  }
  for (std::string_view name : htmldraw::css::shorthand_names()) {
    EXPECT_THAT(css_items("a { " + std::string(name) + ": initial }"), IsEmpty()) << name;
  }
  for (std::string_view name : htmldraw::css::drawn_pseudo_elements()) {
    EXPECT_THAT(css_items("a::" + std::string(name) + " { color: red }"), IsEmpty()) << name;
  }
  for (std::string_view name : {"placeholder", "selection", "backdrop"}) {
    EXPECT_THAT(css_items("a::" + std::string(name) + " { color: red }"), ElementsAre(HasSubstr(name)));
  }
  for (std::string_view unit : htmldraw::css::unit_names()) {
    const std::string value = "1" + std::string(unit);
    const auto length =
        htmldraw::css::parse_numeric(htmldraw::css::testing::value_of(value), htmldraw::css::Accept::length);
    if (!length) continue;  // angles and times
    EXPECT_THAT(css_items("a { width: " + value + " }"), IsEmpty()) << unit;
  }
  for (std::string_view unit : {"cqw", "lh", "dvh", "foo"}) {
    EXPECT_THAT(css_items("a { width: 1" + std::string(unit) + " }"), ElementsAre(HasSubstr("width")))
        << unit;
  }
  // Values kept but not drawn (display: table) are the render's to report, from its record.
  for (std::string_view display : htmldraw::css::keyword::Display_texts) {
    EXPECT_THAT(css_items("a { display: " + std::string(display) + " }"), IsEmpty()) << display;
  }
}

TEST(CssChecks, DeclarationsAreCutLikeTheRendererReadsThem) {
  const std::vector<std::string> blocks = {
      "@media (max-width: 100px) { .a { color: red } } b { background: url(data:image/svg+xml;utf8,x); "
      "content: \"a;}b\"; Color: Red !important }"};
  EXPECT_THAT(
      css_declarations(blocks, {"--accent: #ff375f"}),
      ElementsAre(Declaration{"color", "red"}, Declaration{"background", "url(data:image/svg+xml;utf8,x)"},
                  Declaration{"content", "\"a;}b\""}, Declaration{"color", "Red"},
                  Declaration{"--accent", "#ff375f"}));
  // An unclosed comment hides everything after it, inline styles included.
  EXPECT_THAT(css_declarations({"a { color: red } /* b { color: blue }"}, {"margin: 0"}),
              ElementsAre(Declaration{"color", "red"}));
  // Below depth zero nothing ends a piece.
  EXPECT_THAT(css_declarations({"a { width: 1px) ; color: red } b { margin: 0 }"}, {}),
              ElementsAre(Declaration{"width", "1px) ; color: red } b { margin: 0 }"}));
}

TEST(CssChecks, IgnoredPropertiesAndSyntaxErrors) {
  EXPECT_THAT(
      messages(ignored_property_items({{"color", "red"}, {"colour", "red"}, {"--accent", "#ff375f"}})),
      ElementsAre("colour isn't a property the renderer draws, so it's ignored"));
  EXPECT_THAT(css_syntax_items({"a { color: red }"}, {"color: red"}), IsEmpty());
  const auto broken = css_syntax_items(
      {std::string("a { color: red; }\n\n  }}} ") + std::string(400, 'x') + " {"}, {"color: red; width: ;;"});
  ASSERT_FALSE(broken.empty());
  for (const LintItem& item : broken) {
    EXPECT_EQ(item.level, Level::Error);
    EXPECT_EQ(item.message.find('\n'), std::string::npos);
    EXPECT_FALSE(item.message.empty());
  }
}

TEST_F(LintTest, AMemoGivesWhatTheChecksMakeOfEachPage) {
  // Pages that share, change and drop blocks, inline styles and declarations, and a text that is a
  // broken block and a broken inline style at once.
  const std::vector<std::string> pages = {
      "<style>a { colour: red } b::selection { color: red }</style><p style=\"display: table\">x</p>",
      "<style>a { colour: red } b::selection { color: red }</style><p style=\"display: table\">x</p>",
      "<style>a { colour: blue }</style><p style=\"color: red; width: ;;\">x</p>",
      "<style>color: red; width: ;;</style><p style=\"color: red; width: ;;\">x</p>",
      "<style>a { font-size: 8px; font-family: Comic }</style><p style=\"colour: red\">x</p>",
  };
  CssMemo memo;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& page : pages) {
      EXPECT_EQ(lint_page(page, root_ / "face", {"inter"}, &memo), lint_page(page, root_ / "face", {"inter"}))
          << page;
    }
  }
  EXPECT_FALSE(lint(pages[0]).empty());
}

}  // namespace
}  // namespace kirova::check
