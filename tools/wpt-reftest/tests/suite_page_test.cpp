// The runner's own reading of the suite: XHTML forms, inlined sheets and the pictures found, and the
// suite's rule for judging a pair.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "judge.h"
#include "suite_page.h"

namespace wpt {
namespace {

namespace fs = std::filesystem;

// Each case is an input and the exact text expected. The class value holding "/>" checks that
// quoted text doesn't end a tag, the comment that its contents stay untouched, and the last case
// that the prefix goes from opening, closing and self-closed tags alike.
TEST(XhtmlAsHtml, SelfClosedElementsCloseAndCdataMarkersGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"<div/><p>x</p>", "<div></div><p>x</p>"},
      {"<div class=\"a/>b\" />", "<div class=\"a/>b\" ></div>"},
      {"<br/><img src=\"a.png\"/>", "<br/><img src=\"a.png\"/>"},  // void elements stay as they are
      {"<style><![CDATA[ p { color: red } ]]></style>", "<style> p { color: red } </style>"},
      {"<!-- <div/> -->", "<!-- <div/> -->"},
      {"<svg><rect width=\"1\"/></svg>", "<svg><rect width=\"1\"></rect></svg>"},
      {"<svg:svg height=\"3\"><svg:rect/></svg:svg>", "<svg height=\"3\"><rect></rect></svg>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xhtml_as_html(in), out) << in;
}

// Builds a small suite on disk and loads one page from it, so that resolving names, inlining
// sheets and finding pictures are tested together.
TEST(LoadSuitePage, InlinesLinkedSheetsWithTheirImportsAndLoadsTheirPictures) {
  char folder[] = "/tmp/wpt-page-XXXXXX";
  // mkdtemp writes the name it picked over the X's, which is why `folder` is a writable array and
  // not a pointer to a literal.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const fs::path root = folder;
  fs::create_directories(root / "fonts");
  fs::create_directories(root / "css" / "support");
  // An empty file will do: suite_root asks only whether it exists, and this makes `root` the
  // suite's root.
  std::ofstream(root / "fonts" / "Ahem.ttf") << "";
  // A 1×1 PNG.
  const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                               0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                               0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                               0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0x60, 0xf8,
                               0x0f, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5f, 0xe5, 0xc3, 0x4b, 0x00, 0x00,
                               0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The stream is a temporary, closed and flushed at the end of the statement, so the file is
  // complete before the page is loaded. The other files are written the same way.
  std::ofstream(root / "css" / "support" / "dot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png), sizeof png);
  // The import is dropped up to its ';', so the line break after it stays and shows up in the
  // expected page between the two rules.
  std::ofstream(root / "css" / "support" / "main.css") << "@import \"more.css\";\np { color: green }";
  std::ofstream(root / "css" / "support" / "more.css") << "div { background: url(dot.png) }";
  // The extension .xht is what turns on the XHTML reading, seen in `<div/>`. The author link is
  // there to be left alone, as its rel isn't a stylesheet.
  std::ofstream(root / "css" / "page.xht")
      << "<html><head><link rel=\"author\" href=\"mailto:x\"/><link href=\"support/main.css\" "
         "rel=\"stylesheet\" type=\"text/css\"/></head><body><div/><img src=\"support/dot.png\"/>"
         "<img src=\"missing.png\"/></body></html>";

  auto page = load_suite_page(root / "css" / "page.xht");
  // Removed before the first check on the page, since a failing ASSERT returns at once and would
  // leave the folder behind. The page is held in memory by now.
  fs::remove_all(root);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->html,
            "<html><head><link rel=\"author\" href=\"mailto:x\"/><style>div { background: url(dot.png) }\n"
            "p { color: green }</style></head><body><div></div><img src=\"support/dot.png\"/>"
            "<img src=\"missing.png\"/></body></html>");
  // Each picture under the name its own document writes; one that isn't there is left out.
  EXPECT_EQ(page->pictures.size(), 2u);
  EXPECT_TRUE(page->pictures.contains("support/dot.png"));
  EXPECT_TRUE(page->pictures.contains("dot.png"));
}

// First how the ranges are read, then the rule itself, using the ranges just read.
TEST(Judge, FuzzyRangesAndTheRule) {
  EXPECT_FALSE(parse_fuzzy("-"));
  // One range alone is not enough: without the pixel count the text counts as none.
  EXPECT_FALSE(parse_fuzzy("maxDifference=2"));
  auto named = parse_fuzzy("maxDifference=0-2;totalPixels=0-300");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->max_difference.high, 2u);
  EXPECT_EQ(named->total_pixels.high, 300u);
  // The reference's name and its colon are passed over. Without names the first range is the
  // channel difference, here 3-3 from a single number, and the second the pixel count.
  auto bare = parse_fuzzy("ref.html:3;10-20");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->max_difference.low, 3u);
  EXPECT_EQ(bare->total_pixels.low, 10u);

  // The upper ends belong to the ranges: with 0-2 and 0-300, a difference of 2 over 300 pixels
  // passes, while 3, or 301 pixels, fails. Both ranges must hold. In the last case 0 is below the
  // lows of 3 and 10, yet the pair passes.
  const struct {
    Difference difference;
    bool match;
    std::optional<Fuzzy> fuzzy;
    bool passes;
  } cases[] = {
      {{0, 0}, true, std::nullopt, true},
      {{1, 1}, true, std::nullopt, false},
      {{1, 1}, false, std::nullopt, true},
      {{0, 0}, false, std::nullopt, false},
      {{2, 300}, true, named, true},
      {{3, 300}, true, named, false},
      {{2, 301}, true, named, false},
      {{0, 0}, true, bare, true},  // identical pages pass whatever the ranges
  };
  for (const auto& c : cases)
    EXPECT_EQ(passes(c.difference, c.match, c.fuzzy), c.passes)
        << c.difference.max_channel << " " << c.difference.pixels << " " << c.match;
}

// Two pixels, one above the other. The first is fully transparent in one picture and opaque white
// in the other, which is equal once laid over white. The second differs by 1 in blue, 30 against
// 31, so one pixel and a largest difference of 1 are expected.
TEST(Judge, ComparesOverWhite) {
  htmldraw::paint::Picture clear{1, 2, {0, 0, 0, 0, 10, 20, 30, 255}};
  htmldraw::paint::Picture white{1, 2, {255, 255, 255, 255, 10, 20, 31, 255}};
  auto difference = compare(clear, white);
  EXPECT_EQ(difference.pixels, 1u);
  EXPECT_EQ(difference.max_channel, 1u);
}

}  // namespace
}  // namespace wpt
