// Parses kept by their text: the same text gives the same shared parse, another text (or the same text
// read as something else) its own, and the cache stays within its bounds, least recently used out first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "htmldraw/css/parse_cache.h"

namespace htmldraw::css {
namespace {

std::string names_of(const DeclarationBlock& block) {
  std::string out;
  for (const Declaration& d : block) out += (out.empty() ? "" : " ") + d.property + (d.important ? "!" : "");
  return out;
}

std::string names_of(const StyleSheet& sheet) {
  std::string out;
  for (const StyleRule& rule : sheet.rules) out += "{" + names_of(*rule.declarations) + "}";
  return out;
}

TEST(ParseCache, TheSameTextIsOneParseAndAnyOtherTextItsOwn) {
  ParseCache cache;
  auto sheet = cache.sheet("p { color: red } .a { margin: 0 !important }");
  EXPECT_EQ(cache.sheet("p { color: red } .a { margin: 0 !important }"), sheet);
  EXPECT_EQ(names_of(*sheet), "{color}{margin-top! margin-right! margin-bottom! margin-left!}");
  // One character apart, or read as another kind of text: parsed again, as that text reads.
  EXPECT_EQ(names_of(*cache.sheet("p { color: red } .a { margin: 0 }")),
            "{color}{margin-top margin-right margin-bottom margin-left}");
  EXPECT_EQ(names_of(*cache.sheet("p { color: red } .a { margin: 0 !important } ")),
            names_of(parse_stylesheet("p { color: red } .a { margin: 0 !important } ")));

  auto inline_style = cache.declarations("color: red; padding-top: 2px");
  EXPECT_EQ(cache.declarations("color: red; padding-top: 2px"), inline_style);
  EXPECT_EQ(names_of(*inline_style), "color padding-top");
  EXPECT_EQ(names_of(*cache.declarations("color: red; padding-top: 2px !important")), "color padding-top!");
  EXPECT_EQ(names_of(*cache.declarations("color: red")), "color");

  auto tw = cache.tailwind("flex pt-2");
  EXPECT_EQ(cache.tailwind("flex pt-2"), tw);
  EXPECT_EQ(names_of(*tw).find("display padding-top") != std::string::npos, true) << names_of(*tw);
  EXPECT_EQ(names_of(*cache.tailwind("flex pt-2 !pl-1")).find("padding-left!") != std::string::npos, true);
  // "flex" is a class in a tw attribute, and nothing as a style attribute.
  EXPECT_EQ(names_of(*cache.declarations("flex pt-2")), "");
  EXPECT_NE(cache.declarations("flex pt-2"), cache.tailwind("flex pt-2"));
  EXPECT_EQ(names_of(*cache.sheet("color: red")), "");
}

TEST(ParseCache, KeepsAtMostItsBoundsDroppingTheLeastRecentlyUsed) {
  ParseCache cache;
  auto first = cache.declarations("width: 0px");
  auto used = cache.declarations("width: 1px");
  for (std::size_t i = 2; i < ParseCache::MAX_ENTRIES + 10; ++i) {
    cache.declarations("width: " + std::to_string(i) + "px");
    if (i % 100 == 0) {
      EXPECT_EQ(cache.declarations("width: 1px"), used) << i;  // used again: kept
    }
  }
  EXPECT_EQ(cache.size(), ParseCache::MAX_ENTRIES);
  EXPECT_EQ(cache.declarations("width: 1px"), used);
  auto again = cache.declarations("width: 0px");
  EXPECT_NE(again, first) << "the oldest entry should have been dropped";
  EXPECT_EQ(names_of(*again), "width");
  EXPECT_EQ(names_of(*first), "width") << "a dropped parse lives on with whoever holds it";

  // Texts are kept up to MAX_TEXT_BYTES in all; one longer than that is parsed, not kept.
  const std::string half = "p { color: red } /*" + std::string(ParseCache::MAX_TEXT_BYTES / 2, 'x') + "*/";
  auto one = cache.sheet(half);
  EXPECT_EQ(cache.sheet(half), one);
  auto two = cache.sheet(half + "\n");
  EXPECT_EQ(cache.sheet(half + "\n"), two);
  EXPECT_NE(cache.sheet(half), one) << "two halves are over the budget: the older one is dropped";
  std::string whole = half + half;
  const std::size_t before = cache.size();
  auto big = cache.sheet(whole);
  EXPECT_EQ(big->rules.size(), 2u);
  EXPECT_NE(cache.sheet(whole), big);
  EXPECT_EQ(cache.size(), before);
}

// Short texts with large parses (a background shorthand sets seven longhands) new on every page: the
// parses are what is bounded, not only the count of texts, and the one read again all along stays.
TEST(ParseCache, ParsesOfShortTextsStayWithinTheirBudget) {
  ParseCache cache;
  auto background = [](std::size_t i) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06zx", i);
    return "background: #" + std::string(colour);
  };
  auto oldest = cache.declarations(background(0));
  auto used = cache.declarations("background: red");
  for (std::size_t i = 1; i < ParseCache::MAX_ENTRIES; ++i) {
    EXPECT_EQ(names_of(*cache.declarations(background(i))).substr(0, 16), "background-color");
    if (i % 100 == 0) {
      EXPECT_EQ(cache.declarations("background: red"), used) << i;
    }
    ASSERT_LE(cache.parsed_bytes(), ParseCache::MAX_PARSED_BYTES) << i;
  }
  EXPECT_LT(cache.size(), ParseCache::MAX_ENTRIES);
  EXPECT_EQ(cache.declarations("background: red"), used);
  EXPECT_NE(cache.declarations(background(0)), oldest) << "the oldest texts are dropped";
}

}  // namespace
}  // namespace htmldraw::css
