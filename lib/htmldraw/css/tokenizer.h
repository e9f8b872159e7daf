// The CSS tokenizer: text to tokens as CSS Syntax Level 3 section 4 describes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace htmldraw::css {

enum class TokenType : std::uint8_t {
  ident,
  function,  // value is the name, the "(" is consumed
  at_keyword,
  hash,
  string,
  bad_string,
  url,
  bad_url,
  delim,
  number,
  percentage,
  dimension,
  whitespace,
  cdo,
  cdc,
  colon,
  semicolon,
  comma,
  open_square,
  close_square,
  open_paren,
  close_paren,
  open_curly,
  close_curly,
  eof,
};

struct Token {
  TokenType type = TokenType::eof;
  std::string value{};  // ident, function, at-keyword, hash, string, url text; the delim's character
  std::string unit{};   // dimension unit, as written
  double number = 0;    // number, percentage, dimension
  bool is_integer = false;
  bool hash_is_id = false;             // the hash would be a valid identifier
  std::uint32_t line = 1, column = 1;  // where the token starts, 1-based (column counts bytes)

  bool is(TokenType t) const { return type == t; }
  bool is_delim(char c) const { return type == TokenType::delim && value.size() == 1 && value[0] == c; }
  // An ident whose value equals `name` ignoring ASCII case.
  bool is_ident(std::string_view name) const;
};

// Problems the tokenizer meets: a comment, string or url not closed, a newline inside a string.
struct TokenProblem {
  std::string message{};
  std::uint32_t line = 1, column = 1;
};

// Tokenizes the whole text; the list always ends with an eof token.
std::vector<Token> tokenize(std::string_view text, std::vector<TokenProblem>* problems = nullptr);

// The text of a token as it would be written back (used to keep values as text).
std::string serialize(const Token& token);

bool equals_ignoring_case(std::string_view a, std::string_view b);
std::string to_lower_ascii(std::string_view text);

}  // namespace htmldraw::css
