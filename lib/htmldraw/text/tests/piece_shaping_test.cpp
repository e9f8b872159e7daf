// Runs built from kept pieces (a word and the spaces after it): the same glyphs, clusters, advances and
// offsets as shaping each run whole, with the shipped faces, whatever the cache saw before; and where a
// piece shaped alone would give other glyphs (a contextual alternate looking across a space), no join.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "font_files.h"
#include "htmldraw/text/font_collection.h"
#include "htmldraw/text/piece_cache.h"
#include "htmldraw/text/shaper.h"

namespace htmldraw::text {
namespace {

class PieceShapingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = std::string(KIROVA_SOURCE_DIR) + "/faces/fonts/";
    for (const char* file : {"Inter-Regular.otf", "InterDisplay-Bold.otf", "JetBrainsMono-Regular.ttf"}) {
      ASSERT_TRUE(fonts.add(testing::read_bytes(dir + file))) << file;
    }
    faces = {fonts.match("Inter", 400, FontStyle::normal),
             fonts.match("Inter Display", 700, FontStyle::normal),
             fonts.match("JetBrains Mono", 400, FontStyle::normal)};
    for (const Face* face : faces) ASSERT_NE(face, nullptr);
  }
  FontCollection fonts;
  std::vector<const Face*> faces;
};

// Texts of the shipped faces and the bench's pages, and what dashboards write: times, arrows, dashes
// between capitals, quotes, emoji, other scripts, odd spacing.
const char* const TEXTS[] = {
    "09:41",
    "Wednesday 14 October",
    "1 needs you",
    "2 working",
    "Add a Grafana dashboard for the NAS disks",
    "Needs you",
    "Fix the flaky ingress health check",
    "Rewrite the pricing page copy",
    "Move zsh config to XDG folders",
    "Done 24m",
    "+4 more",
    "cigpv 2",
    "Pggfu aqw 2o",
    "ekirx 4",
    "Riihw csy 4q",
    "Xfeoftebz 25 Pdupcfs",
    "Living room 21.5 °C",
    "09:41 Tuesday",
    "A-B test -> done => ok -- fine",
    "CPU 45% MEM 3.2 GB",
    "\"Hello\" world: it's 'quoted'",
    "Now playing: The Beatles — Let It Be",
    "NEXT UP 10:30 Stand-up",
    "  leading and trailing  ",
    "multiple   spaces here",
    "ÉCOLE naïve café",
    "Привет мир 12 дней",
    "12 Привет мир",
    "Γειά σου κόσμε",
    "東京 12:00 晴れ",
    "مرحبا بالعالم 12",
    "שלום עולם",
    "🙂 emoji 👍🏽 party 🎉 ok",
    "FLIGHT BA 117 -> JFK 14:05",
    "Temp: 72°F / 22°C",
    "x = a + b * c / d",
    "4 x 4 = 16",
    "1/2 3/4 1st 2nd",
    "TEMP HI:LO 25:18",
    "ABC:DEF GHI",
    "( A ) [ B ] { C }",
    "H:M:S 12:34:56",
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
    "the quick brown fox jumps over the lazy dog",
    "Office ffi ffl fi fl",
    "A - B A – B A — B",
    "0 -> 1 <- 2 <-> 3 => 4 <= 5 >= 6 != 7 == 8",
    "x -x - x--x -- x",
    "no\u00a0break here",
    "tab\there",
    "a \u0301accent after a space",
    "e\u0301 cafe\u0301 ",
    "1 2 3 4 5",
    "a b",
    " ",
    "   x",
};

// Every text of TEXTS, its pieces recombined: words and spaces of one text after another's.
std::vector<std::string> texts_and_recombinations() {
  std::vector<std::string> texts(std::begin(TEXTS), std::end(TEXTS));
  std::vector<std::string> words;
  for (const char* t : TEXTS) {
    std::string text = t;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find(' ', start);
      end = end == std::string::npos ? text.size() : text.find_first_not_of(' ', end);
      if (end == std::string::npos) end = text.size();
      words.push_back(text.substr(start, end - start));
      start = end;
    }
  }
  for (std::size_t i = 0; i + 2 < words.size(); i += 3)
    texts.push_back(words[i] + words[i + 2] + words[i + 1]);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) texts.push_back(words[i + 1] + " " + words[i]);
  return texts;
}

TEST_F(PieceShapingTest, RunsBuiltFromKeptPiecesAreTheRunsShapedWhole) {
  const Feature tnum[] = {{feature_tag("tnum"), 1}};
  const Feature no_ligatures[] = {
      {feature_tag("liga"), 0}, {feature_tag("clig"), 0}, {feature_tag("calt"), 0}};
  const ShapeOptions options[] = {
      {.size_px = 13},
      {.size_px = 7, .features = tnum},
      {.size_px = 21, .letter_spacing = 1.5f, .features = no_ligatures},
      {.size_px = 16, .letter_spacing = -0.5f, .word_spacing = 3},
  };
  const std::vector<std::string> texts = texts_and_recombinations();
  for (const Face* face : faces) {
    const Face* list[] = {face};
    PieceCache pieces;
    std::size_t found_before = 0;
    for (int pass = 0; pass < 3; ++pass) {
      // Forwards, backwards, forwards: each piece comes from another text's shaping than before.
      for (std::size_t n = 0; n < texts.size(); ++n) {
        const std::string& text = texts[pass == 1 ? texts.size() - 1 - n : n];
        for (const ShapeOptions& o : options) {
          SCOPED_TRACE(face->family() + " pass " + std::to_string(pass) + " [" + text + "] at " +
                       std::to_string(o.size_px));
          EXPECT_TRUE(testing::same_run(shape(text, list, o, &pieces), shape(text, list, o)));
        }
      }
      // Kept pieces were used: joins happen, not only shapings.
      EXPECT_GT(pieces.found(), found_before) << face->family() << " pass " << pass;
      found_before = pieces.found();
    }
  }
}

// Pieces shaped alone and put side by side give other glyphs than the whole text here (Inter's
// contextual alternates look across the spaces); the pieces they are made of, kept from texts where they
// stood alone safely, aren't joined there.
TEST_F(PieceShapingTest, NoJoinWhereThePiecesShapedAloneDiffer) {
  const Face* inter[] = {faces[0]};
  const ShapeOptions options{.size_px = 13};
  struct Case {
    const char* text;
    std::vector<const char*> seen;  // shaped before, to keep the same pieces from other contexts
  };
  const Case cases[] = {
      {"A - B", {"A b", "a - b", "a B"}},
      {"4 x 4", {"4 a", "a x b", "a 4"}},
      {"FLIGHT BA 117 -> JFK", {"FLIGHT a", "a BA b", "a 117 b", "a -> b", "a JFK"}},
      {"0 -> 1", {"0 a", "a -> b", "a 1"}},
      // The same pieces first in a text of their own: what stood at a text's start isn't put after a word.
      {"12 x 30", {"12 a", "x 30", "x a", "a 30"}},
      {"A : A", {"A b", ": A", "a A"}},
      {"A -> A", {"A b", "-> A", "a A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const ShapedRun whole = shape(text, inter, options);
    std::vector<std::uint32_t> alone;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find_first_not_of(' ', text.find(' ', start));
      if (end == std::string::npos) end = text.size();
      for (const ShapedGlyph& g : shape(text.substr(start, end - start), inter, options).glyphs)
        alone.push_back(g.id);
      start = end;
    }
    std::vector<std::uint32_t> ids;
    for (const ShapedGlyph& g : whole.glyphs) ids.push_back(g.id);
    EXPECT_NE(alone, ids) << "pieces shaped alone give the whole's glyphs: the case shows nothing";

    PieceCache pieces;
    for (const char* seen : c.seen) (void)shape(seen, inter, options, &pieces);
    EXPECT_TRUE(testing::same_run(shape(text, inter, options, &pieces), whole));
  }
}

}  // namespace
}  // namespace htmldraw::text
