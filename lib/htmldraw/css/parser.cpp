// CSS Syntax Level 3, section 5 "Parsing": rules, declarations and component values. Nesting deeper
// than kMaxNesting is skipped and leaves a bad-url token behind, which no property or selector takes.
#include "htmldraw/css/parser.h"

#include <fmt/format.h>

namespace htmldraw::css {
namespace {

// A function token already includes its "(", so it shares the default case with open_paren and
// closes with ")".
TokenType closing(TokenType open) {
  switch (open) {
    case TokenType::open_curly:
      return TokenType::close_curly;
    case TokenType::open_square:
      return TokenType::close_square;
    default:
      return TokenType::close_paren;
  }
}

bool opens_block(TokenType t) {
  return t == TokenType::open_curly || t == TokenType::open_square || t == TokenType::open_paren ||
         t == TokenType::function;
}

// Recursive descent with one token of look-ahead. It views the caller's tokens and writes to the
// caller's error list, so both must outlive it; a null list drops the messages and changes nothing
// in the parse.
class TokenParser {
 public:
  TokenParser(std::span<const Token> tokens, std::vector<SyntaxError>* errors)
      : t_(tokens), errors_(errors) {}

  // Past the last token, peek and take hand out eof_ and the position stays put, so no caller
  // checks bounds. References point into the token span or at eof_, and so stay good while parsing
  // moves on.
  const Token& peek() const { return pos_ < t_.size() ? t_[pos_] : eof_; }
  const Token& take() { return pos_ < t_.size() ? t_[pos_++] : eof_; }
  bool at_end() const { return peek().type == TokenType::eof; }

  void error(const Token& at, std::string message) {
    if (errors_ != nullptr) errors_->push_back(SyntaxError{std::move(message), at.line, at.column});
  }

  // 5.4.7: consume a component value.
  ComponentValue component_value(int depth) {
    // A token that opens nothing comes back as it is, including a closer of the wrong kind: in "(a
    // ] b)" the "]" is an ordinary child of the "(" block.
    const Token& t = take();
    ComponentValue cv;
    cv.token = t;
    if (!opens_block(t.type)) return cv;
    cv.kind = t.type == TokenType::function ? ComponentValue::Kind::function : ComponentValue::Kind::block;
    TokenType close = t.type == TokenType::function ? TokenType::close_paren : closing(t.type);
    // The outermost call has depth 0, so kMaxNesting levels of blocks are read in full and the
    // next one keeps only its opening token and the bad-url child. This bounds the recursion here
    // and in serialize_into.
    if (depth >= kMaxNesting) {
      error(t, "blocks are nested too deeply");
      skip_to_close(close);
      cv.children.push_back(
          ComponentValue{.token = Token{.type = TokenType::bad_url, .line = t.line, .column = t.column}});
      return cv;
    }
    for (;;) {
      const Token& n = peek();
      if (n.type == close) {
        take();
        return cv;
      }
      // Input that ends inside a block still yields the block with what was read. Each open block
      // reports itself as the calls return, so "(a [b" gives the error for "[" first, then the one
      // for "(".
      if (n.type == TokenType::eof) {
        error(t, fmt::format("\"{}\" isn't closed", serialize(t)));
        return cv;
      }
      cv.children.push_back(component_value(depth + 1));
    }
  }

  // Skips tokens up to and including the `close` that balances an already opened block.
  void skip_to_close(TokenType close) {
    // The open blocks are kept in a vector instead of by recursion, so however deep the skipped
    // text goes, the call stack doesn't grow. A closer that doesn't match the innermost open block
    // is passed over, just as component_value does.
    std::vector<TokenType> stack{close};
    while (!stack.empty()) {
      const Token& n = take();
      if (n.type == TokenType::eof) return;
      if (n.type == stack.back()) {
        stack.pop_back();
      } else if (opens_block(n.type)) {
        stack.push_back(n.type == TokenType::function ? TokenType::close_paren : closing(n.type));
      }
    }
  }

  // 5.4.1: consume a list of rules.
  std::vector<RawRule> rule_list(bool top_level) {
    // Every pass takes at least one token or returns, which is what ends the loop: at_rule takes
    // its keyword, and qualified_rule takes a prelude value, a block or a stray "}".
    std::vector<RawRule> rules;
    for (;;) {
      const Token& t = peek();
      switch (t.type) {
        case TokenType::whitespace:
          take();
          break;
        case TokenType::eof:
          return rules;
        case TokenType::cdo:
        case TokenType::cdc:
          if (top_level) {
            take();
            break;
          }
          // Inside a block, "<!--" and "-->" aren't skipped; they become the start of a qualified
          // rule's prelude.
          [[fallthrough]];
        default:
          if (t.type == TokenType::at_keyword) {
            rules.push_back(at_rule());
          } else if (auto rule = qualified_rule()) {
            rules.push_back(std::move(*rule));
          }
      }
    }
  }

  // 5.4.2: consume an at-rule.
  RawRule at_rule() {
    const Token& keyword = take();
    RawRule rule{.is_at_rule = true,
                 .name = to_lower_ascii(keyword.value),
                 .line = keyword.line,
                 .column = keyword.column};
    // Only a ";" or "{" outside any bracket ends the rule, because component_value takes a ( ) or
    // [ ] block whole. A rule cut off by the end of input is reported but kept, unlike a qualified
    // rule.
    for (;;) {
      const Token& t = peek();
      if (t.type == TokenType::semicolon) {
        take();
        return rule;
      }
      if (t.type == TokenType::eof) {
        error(keyword, fmt::format("@{} isn't ended with \";\" or a block", rule.name));
        return rule;
      }
      if (t.type == TokenType::open_curly) {
        // This takes the matching "}" too, so the next rule starts right after it.
        ComponentValue block = component_value(0);
        rule.block = std::move(block.children);
        return rule;
      }
      rule.prelude.push_back(component_value(0));
    }
  }

  // 5.4.3: consume a qualified rule.
  std::optional<RawRule> qualified_rule() {
    const Token& first = peek();
    RawRule rule{.line = first.line, .column = first.column};
    for (;;) {
      const Token& t = peek();
      if (t.type == TokenType::eof) {
        error(first, "a rule has no { } block");
        return std::nullopt;
      }
      if (t.type == TokenType::open_curly) {
        ComponentValue block = component_value(0);
        rule.block = std::move(block.children);
        return rule;
      }
      if (t.type == TokenType::close_curly) {
        error(t, "a \"}\" that closes nothing");
        take();
        // A stray "}" ends the broken rule; what follows starts afresh.
        return std::nullopt;
      }
      rule.prelude.push_back(component_value(0));
    }
  }

  std::span<const Token> t_;
  std::vector<SyntaxError>* errors_;
  std::size_t pos_ = 0;
  Token eof_{};
};

void declaration_error(std::vector<SyntaxError>* errors, const Token& at, std::string message) {
  if (errors != nullptr) errors->push_back(SyntaxError{std::move(message), at.line, at.column});
}

// 5.4.6: consume a declaration, from the name to just before the ";" that ends it.
std::optional<RawDeclaration> consume_declaration(std::span<const ComponentValue> values,
                                                  std::vector<SyntaxError>* errors) {
  // The caller must pass at least one value, the first being the identifier. The name keeps its
  // case, whereas at-rule names are lower-cased.
  const Token& name = values[0].token;
  RawDeclaration d{.name = name.value, .line = name.line, .column = name.column};
  std::size_t i = 1;
  while (i < values.size() && values[i].is_whitespace()) ++i;
  if (i >= values.size() || !values[i].is_token(TokenType::colon)) {
    declaration_error(errors, name, fmt::format("expected \":\" after \"{}\"", name.value));
    return std::nullopt;
  }
  ++i;
  // Nothing after the ":" is no error: i may equal the size here, which gives an empty span and a
  // declaration with an empty value.
  std::span<const ComponentValue> value = trim(values.subspan(i));
  // "!important" at the end, with any white space between "!" and the word.
  if (!value.empty() && value.back().is_token(TokenType::ident) &&
      equals_ignoring_case(value.back().token.value, "important")) {
    // For "red ! important" the values are red, space, "!", space, important. k starts at 4, steps
    // back over the space to 3, finds "!" at 2, and the first two values trim to just red. Without
    // the "!", the word stays part of the value.
    std::size_t k = value.size() - 1;
    while (k > 0 && value[k - 1].is_whitespace()) --k;
    if (k > 0 && value[k - 1].kind == ComponentValue::Kind::token && value[k - 1].token.is_delim('!')) {
      d.important = true;
      value = trim(value.first(k - 1));
    }
  }
  // The value is copied out, so the declaration doesn't depend on the caller's values staying
  // alive.
  d.value.assign(value.begin(), value.end());
  return d;
}

}  // namespace

bool ComponentValue::is_function(std::string_view name) const {
  return kind == Kind::function && equals_ignoring_case(token.value, name);
}

std::string SyntaxError::to_string() const {
  return fmt::format("line {}, column {}: {}", line, column, message);
}

std::vector<RawRule> parse_rule_list(std::span<const Token> tokens, bool top_level,
                                     std::vector<SyntaxError>* errors) {
  return TokenParser(tokens, errors).rule_list(top_level);
}

ComponentValues parse_component_values(std::span<const Token> tokens, std::vector<SyntaxError>* errors) {
  TokenParser p(tokens, errors);
  ComponentValues out;
  while (!p.at_end()) {
    const Token& t = p.peek();
    if (t.type == TokenType::close_paren || t.type == TokenType::close_square ||
        t.type == TokenType::close_curly) {
      // The stray closer is reported but not dropped: the call below adds it as a plain token, so
      // "a ) b" gives one error and five values, spaces included.
      p.error(t, fmt::format("a \"{}\" that closes nothing", serialize(t)));
    }
    out.push_back(p.component_value(0));
  }
  return out;
}

// 5.4.5: consume a list of declarations.
std::vector<RawDeclaration> parse_raw_declarations(std::span<const ComponentValue> values,
                                                   std::vector<SyntaxError>* errors) {
  std::vector<RawDeclaration> out;
  std::size_t i = 0;
  while (i < values.size()) {
    const ComponentValue& v = values[i];
    if (v.is_whitespace() || v.is_token(TokenType::semicolon)) {
      ++i;
      continue;
    }
    // The slice from i to end is one declaration. Semicolons inside blocks are children and so
    // aren't seen here, and a bad slice costs only itself: "color: red; 5px; width: 1px" gives two
    // declarations and one error.
    std::size_t end = i;
    while (end < values.size() && !values[end].is_token(TokenType::semicolon)) {
      // An at-rule's block ends it without a ";".
      if (values[i].is_token(TokenType::at_keyword) && values[end].is_block(TokenType::open_curly)) {
        // Stepping past the block leaves what follows to the next round, so in "@media x { }
        // color: red" the color is still read.
        ++end;
        break;
      }
      ++end;
    }
    if (v.is_token(TokenType::ident)) {
      if (auto d = consume_declaration(values.subspan(i, end - i), errors)) out.push_back(std::move(*d));
    } else if (v.is_token(TokenType::at_keyword)) {
      declaration_error(errors, v.token, fmt::format("@{} can't stand among declarations", v.token.value));
    } else {
      declaration_error(errors, v.token,
                        fmt::format("expected a property name, found \"{}\"", serialize(v.token)));
    }
    i = end;
  }
  return out;
}

// Returns a view into the same values, empty if they are all white space; only the outer level is
// trimmed, not the children of blocks.
std::span<const ComponentValue> trim(std::span<const ComponentValue> values) {
  while (!values.empty() && values.front().is_whitespace()) values = values.subspan(1);
  while (!values.empty() && values.back().is_whitespace()) values = values.first(values.size() - 1);
  return values;
}

// The pointers lead into the caller's values, which must stay alive and unmoved while the result
// is used.
std::vector<const ComponentValue*> words(std::span<const ComponentValue> values) {
  std::vector<const ComponentValue*> out;
  for (const ComponentValue& v : values) {
    if (!v.is_whitespace() && !v.is_token(TokenType::eof)) out.push_back(&v);
  }
  return out;
}

std::vector<std::span<const ComponentValue>> comma_parts(std::span<const ComponentValue> values) {
  std::vector<std::span<const ComponentValue>> parts;
  std::size_t start = 0;
  // The extra turn at i == size closes the last part, so there is one part more than there are
  // commas: "a,,b" gives three with an empty middle one, and empty input gives one empty part.
  // Commas inside functions are children and don't split, and the parts keep their white space.
  for (std::size_t i = 0; i <= values.size(); ++i) {
    if (i == values.size() || values[i].is_token(TokenType::comma)) {
      parts.push_back(values.subspan(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

namespace {
void serialize_into(std::string& out, std::span<const ComponentValue> values) {
  for (const ComponentValue& v : values) {
    if (v.kind == ComponentValue::Kind::token) {
      out += serialize(v.token);
      continue;
    }
    out += serialize(v.token);
    serialize_into(out, v.children);
    // The parser doesn't store closers, so one is made from the opening token. A block left open
    // at the end of the input is therefore written out closed.
    out += serialize(Token{.type = v.kind == ComponentValue::Kind::function ? TokenType::close_paren
                                                                            : closing(v.token.type)});
  }
}
}  // namespace

std::string serialize(std::span<const ComponentValue> values) {
  std::string out;
  serialize_into(out, values);
  return out;
}

}  // namespace htmldraw::css

namespace htmldraw::css {

// 5.4.1 over component values: at-rules end at ";" or a {} block, qualified rules at a {} block.
std::vector<RawRule> parse_rule_list(std::span<const ComponentValue> values,
                                     std::vector<SyntaxError>* errors) {
  // Blocks are already gathered here, so finding a rule's end is a flat scan. Unlike the token
  // version, "<!--" and "-->" between rules are always skipped, and a stray "}" is just another
  // prelude value.
  std::vector<RawRule> rules;
  std::size_t i = 0;
  while (i < values.size()) {
    const ComponentValue& v = values[i];
    if (v.is_whitespace() || v.is_token(TokenType::cdo) || v.is_token(TokenType::cdc)) {
      ++i;
      continue;
    }
    RawRule rule{.line = v.token.line, .column = v.token.column};
    if (v.is_token(TokenType::at_keyword)) {
      rule.is_at_rule = true;
      rule.name = to_lower_ascii(v.token.value);
      ++i;
      while (i < values.size() && !values[i].is_token(TokenType::semicolon) &&
             !values[i].is_block(TokenType::open_curly)) {
        rule.prelude.push_back(values[i++]);
      }
      // The values are const and belong to the caller, so the block's children are copied into the
      // rule.
      if (i < values.size() && values[i].is_block(TokenType::open_curly)) rule.block = values[i].children;
      if (i >= values.size() && errors != nullptr) {
        errors->push_back(SyntaxError{fmt::format("@{} isn't ended with \";\" or a block", rule.name),
                                      rule.line, rule.column});
      }
      // Steps over the ";" or the block. When the input ran out, i ends up one past the size,
      // which the loop's test allows for, and the at-rule is still kept.
      ++i;
      rules.push_back(std::move(rule));
      continue;
    }
    while (i < values.size() && !values[i].is_block(TokenType::open_curly))
      rule.prelude.push_back(values[i++]);
    if (i >= values.size()) {
      if (errors != nullptr)
        errors->push_back(SyntaxError{"a rule has no { } block", rule.line, rule.column});
      // The prelude scan has used up all the values, so the unfinished rule is dropped and those
      // before it are returned.
      break;
    }
    rule.block = values[i].children;
    ++i;
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace htmldraw::css
