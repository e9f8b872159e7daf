// The generic parser: component values, rules, declarations, and hostile nesting.
#include <gtest/gtest.h>

#include <chrono>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/tests/test_support.h"

namespace htmldraw::css {
namespace {

TEST(Parser, BuildsNestedComponentValues) {
  ComponentValues v = testing::values_of("calc(1px + (2px)) [a]");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0].is_function("calc"));
  ASSERT_EQ(v[0].children.size(), 5u);
  EXPECT_TRUE(v[0].children[4].is_block(TokenType::open_paren));
  EXPECT_TRUE(v[2].is_block(TokenType::open_square));
  EXPECT_EQ(serialize(v), "calc(1px + (2px)) [a]");
}

TEST(Parser, ReadsRulesAndDeclarations) {
  auto tokens = tokenize("@import 'x'; a, b { color: red !important; margin : 0 ;; } @media screen { p {} }");
  std::vector<SyntaxError> errors;
  auto rules = parse_rule_list(tokens, true, &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_TRUE(rules[0].is_at_rule);
  EXPECT_EQ(rules[0].name, "import");
  EXPECT_FALSE(rules[0].block.has_value());
  EXPECT_EQ(serialize(trim(rules[1].prelude)), "a, b");
  auto decls = parse_raw_declarations(*rules[1].block, &errors);
  ASSERT_EQ(decls.size(), 2u);
  EXPECT_EQ(decls[0].name, "color");
  EXPECT_EQ(serialize(decls[0].value), "red");
  EXPECT_TRUE(decls[0].important);
  EXPECT_EQ(decls[1].name, "margin");
  EXPECT_FALSE(decls[1].important);
  EXPECT_EQ(rules[2].name, "media");
}

TEST(Parser, ReportsBrokenDeclarationsAndKeepsTheRest) {
  ComponentValues v = testing::values_of("color red; 12: x; width: 1px; @foo bar; height: 2px");
  std::vector<SyntaxError> errors;
  auto decls = parse_raw_declarations(v, &errors);
  ASSERT_EQ(decls.size(), 2u);
  EXPECT_EQ(decls[0].name, "width");
  EXPECT_EQ(decls[1].name, "height");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].to_string(), "line 1, column 1: expected \":\" after \"color\"");
}

TEST(Parser, DeepNestingIsCutBeforeTheStackRunsOut) {
  std::string text(200000, '(');
  text += "x";
  text += std::string(200000, ')');
  text += std::string(300000, '[');
  std::vector<SyntaxError> errors;
  auto tokens = tokenize(text);
  ComponentValues v = parse_component_values(tokens, &errors);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].message, "blocks are nested too deeply");
}

}  // namespace
}  // namespace htmldraw::css
