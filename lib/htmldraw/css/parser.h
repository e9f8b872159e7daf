// The CSS parser's generic layer (CSS Syntax Level 3 section 5): component values, rules and
// declarations, before any property or selector is understood.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/css/tokenizer.h"

namespace htmldraw::css {

struct ComponentValue {
  enum class Kind : std::uint8_t { token, function, block };
  Kind kind = Kind::token;
  // token: the token itself; function: a function token (value = name); block: the opening token.
  Token token;
  std::vector<ComponentValue> children{};  // function arguments or block contents

  bool is_token(TokenType t) const { return kind == Kind::token && token.type == t; }
  bool is_whitespace() const { return is_token(TokenType::whitespace); }
  bool is_function(std::string_view name) const;
  bool is_block(TokenType open) const { return kind == Kind::block && token.type == open; }
};

using ComponentValues = std::vector<ComponentValue>;

// Nesting of blocks and functions deeper than this is not kept (the rule or declaration holding it is
// dropped), so hostile input cannot exhaust the stack.
inline constexpr int kMaxNesting = 128;

struct SyntaxError {
  std::string message{};
  std::uint32_t line = 1, column = 1;
  // "line L, column C: message"
  std::string to_string() const;
};

struct RawRule {
  bool is_at_rule = false;
  std::string name{};  // at-rule name, without "@", lower case
  ComponentValues prelude{};
  std::optional<ComponentValues> block{};  // the {} contents; absent for "@import ...;"
  std::uint32_t line = 1, column = 1;
};

struct RawDeclaration {
  std::string name{};       // as written
  ComponentValues value{};  // without the trailing "!important" and surrounding white space
  bool important = false;
  std::uint32_t line = 1, column = 1;
};

// Problems are appended to `errors` when it is given; parsing always goes on, as a browser does.
std::vector<RawRule> parse_rule_list(std::span<const Token> tokens, bool top_level,
                                     std::vector<SyntaxError>* errors);
// A declaration list (a style rule's block or a style attribute); nested at-rules are dropped.
std::vector<RawDeclaration> parse_raw_declarations(std::span<const ComponentValue> values,
                                                   std::vector<SyntaxError>* errors);
// The same over component values (the contents of an at-rule's block).
std::vector<RawRule> parse_rule_list(std::span<const ComponentValue> values,
                                     std::vector<SyntaxError>* errors);
ComponentValues parse_component_values(std::span<const Token> tokens, std::vector<SyntaxError>* errors);

// Writes component values back as text.
std::string serialize(std::span<const ComponentValue> values);
// Removes white space at both ends.
std::span<const ComponentValue> trim(std::span<const ComponentValue> values);
// The values that aren't white space (nor the end of input).
std::vector<const ComponentValue*> words(std::span<const ComponentValue> values);
// The parts between top-level commas (one part when there is no comma).
std::vector<std::span<const ComponentValue>> comma_parts(std::span<const ComponentValue> values);

}  // namespace htmldraw::css
