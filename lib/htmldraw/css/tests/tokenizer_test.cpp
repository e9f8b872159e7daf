// The tokenizer against hand-written token streams.
#include <gtest/gtest.h>

#include "htmldraw/css/tokenizer.h"

namespace htmldraw::css {
namespace {

// Each token written as type:value, joined by spaces; white space as "_".
std::string describe(std::string_view text) {
  std::string out;
  for (const Token& t : tokenize(text)) {
    if (t.type == TokenType::eof) break;
    if (!out.empty()) out += ' ';
    switch (t.type) {
      case TokenType::ident:
        out += "ident:" + t.value;
        break;
      case TokenType::function:
        out += "fn:" + t.value;
        break;
      case TokenType::at_keyword:
        out += "at:" + t.value;
        break;
      case TokenType::hash:
        out += (t.hash_is_id ? "id#:" : "hash:") + t.value;
        break;
      case TokenType::string:
        out += "str:" + t.value;
        break;
      case TokenType::bad_string:
        out += "bad-str";
        break;
      case TokenType::url:
        out += "url:" + t.value;
        break;
      case TokenType::bad_url:
        out += "bad-url";
        break;
      case TokenType::delim:
        out += "delim:" + t.value;
        break;
      case TokenType::number:
        out += (t.is_integer ? "int:" : "num:") + serialize(t);
        break;
      case TokenType::percentage:
        out += "pct:" + serialize(t);
        break;
      case TokenType::dimension:
        out += "dim:" + serialize(t);
        break;
      case TokenType::whitespace:
        out += "_";
        break;
      default:
        out += serialize(t);
        break;
    }
  }
  return out;
}

TEST(Tokenizer, ProducesTheTokensOfCssSyntax) {
  struct Case {
    std::string_view text, tokens;
  };
  const Case cases[] = {
      {"a-b _c --x -y", "ident:a-b _ ident:_c _ ident:--x _ ident:-y"},
      {"rgb( @media #a1 #1a", "fn:rgb _ at:media _ id#:a1 _ hash:1a"},
      {R"("a\"b" 'c\
d')",
       "str:a\"b _ str:cd"},
      {"\"ab\ncd\"", "bad-str _ ident:cd str:"},
      {"url( x.png ) url(\"q\")", "url:x.png _ fn:url str:q )"},
      {"url(a b)", "bad-url"},
      {"12 -3.5 +4e2 .5 1e-1", "int:12 _ num:-3.5 _ num:400 _ num:0.5 _ num:0.1"},
      {"50% 10px 2E3em 1.5rem", "pct:50% _ dim:10px _ dim:2000em _ dim:1.5rem"},
      {"<!-- --> /* c */ a", "<!-- _ --> _ _ ident:a"},
      {"\\31 23 \\@x", "ident:123 _ ident:@x"},
      {": ; , [ ] ( ) { }", ": _ ; _ , _ [ _ ] _ ( _ ) _ { _ }"},
      {"a+b 1-2 1 -2 --> -", "ident:a delim:+ ident:b _ int:1 int:-2 _ int:1 _ int:-2 _ --> _ delim:-"},
      {"1e999px", "dim:1e+300px"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), c.tokens) << c.text;
}

TEST(Tokenizer, TracksLinesAndColumnsAndReportsProblems) {
  std::vector<TokenProblem> problems;
  auto tokens = tokenize("a {\r\n  color: \"x\n}\n/* open", &problems);
  ASSERT_GE(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].line, 1u);
  const Token& color = tokens[4];
  EXPECT_EQ(color.value, "color");
  EXPECT_EQ(color.line, 2u);
  EXPECT_EQ(color.column, 3u);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].message, "a line break inside a string");
  EXPECT_EQ(problems[0].line, 2u);
  EXPECT_EQ(problems[1].message, "a comment isn't closed");
  EXPECT_EQ(problems[1].line, 4u);
}

}  // namespace
}  // namespace htmldraw::css
