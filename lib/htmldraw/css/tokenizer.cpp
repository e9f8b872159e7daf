// CSS Syntax Level 3, section 4 "Tokenization", over UTF-8 bytes: non-ASCII bytes are name characters,
// so they pass through identifiers and strings unchanged.
#include "htmldraw/css/tokenizer.h"

#include <charconv>
#include <cmath>

#include "htmldraw/text/utf8.h"

namespace htmldraw::css {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name(char c) { return is_name_start(c) || is_digit(c) || c == '-'; }
bool is_newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool is_space(char c) { return c == ' ' || c == '\t' || is_newline(c); }
bool is_non_printable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u <= 8 || u == 0x0b || (u >= 0x0e && u <= 0x1f) || u == 0x7f;
}

// 4.3.7: NUL, surrogates and values past U+10FFFF become U+FFFD.
void append_code_point(std::string& out, char32_t cp) {
  if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  text::append_utf8(out, cp);
}

class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::vector<TokenProblem>* problems) : s_(text), problems_(problems) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    out.reserve(s_.size() / 3 + 1);
    for (;;) {
      Token t = next();
      bool end = t.type == TokenType::eof;
      out.push_back(std::move(t));
      if (end) break;
    }
    return out;
  }

 private:
  char at(std::size_t k = 0) const { return pos_ + k < s_.size() ? s_[pos_ + k] : '\0'; }
  bool more(std::size_t k = 0) const { return pos_ + k < s_.size(); }

  void advance(std::size_t n = 1) {
    for (std::size_t i = 0; i < n && pos_ < s_.size(); ++i) {
      char c = s_[pos_++];
      if (c == '\n' || c == '\f' || (c == '\r' && at() != '\n')) {
        ++line_;
        column_ = 1;
      } else if (c != '\r') {
        ++column_;
      }
    }
  }

  void problem(std::string message) {
    if (problems_ != nullptr) problems_->push_back(TokenProblem{std::move(message), tok_line_, tok_column_});
  }

  // 4.3.8: two code points are a valid escape.
  bool valid_escape(std::size_t k = 0) const {
    return at(k) == '\\' && more(k + 1) && !is_newline(at(k + 1));
  }
  // 4.3.9: three code points would start an identifier.
  bool starts_identifier(std::size_t k = 0) const {
    char c = at(k);
    if (c == '-')
      return (more(k + 1) && (is_name_start(at(k + 1)) || at(k + 1) == '-')) || valid_escape(k + 1);
    if (is_name_start(c)) return true;
    return valid_escape(k);
  }
  // 4.3.10: three code points would start a number.
  bool starts_number() const {
    char c = at();
    if (c == '+' || c == '-') return is_digit(at(1)) || (at(1) == '.' && is_digit(at(2)));
    if (c == '.') return is_digit(at(1));
    return is_digit(c);
  }

  // 4.3.7: consume an escaped code point (the backslash already consumed).
  void consume_escape(std::string& out) {
    if (!more()) {
      append_code_point(out, 0xfffd);
      return;
    }
    if (is_hex(at())) {
      char32_t cp = 0;
      int n = 0;
      while (n < 6 && is_hex(at())) {
        char c = at();
        cp = cp * 16 + static_cast<char32_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        advance();
        ++n;
      }
      if (is_space(at())) advance();
      append_code_point(out, cp);
      return;
    }
    out += at();
    advance();
  }

  // 4.3.11: consume a name.
  std::string consume_name() {
    std::string out;
    for (;;) {
      char c = at();
      if (more() && is_name(c)) {
        out += c;
        advance();
      } else if (valid_escape()) {
        advance();
        consume_escape(out);
      } else {
        return out;
      }
    }
  }

  // 4.3.12: consume a number.
  void consume_number(Token& t) {
    std::size_t start = pos_;
    bool integer = true;
    if (at() == '+' || at() == '-') advance();
    while (is_digit(at())) advance();
    if (at() == '.' && is_digit(at(1))) {
      integer = false;
      advance();
      while (is_digit(at())) advance();
    }
    if ((at() == 'e' || at() == 'E') &&
        (is_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_digit(at(2))))) {
      integer = false;
      advance(2);
      while (is_digit(at())) advance();
    }
    std::string_view text = s_.substr(start, pos_ - start);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = text[0] == '-' ? -1e300 : 1e300;
    if (!std::isfinite(value)) value = 0;
    t.number = value;
    t.is_integer = integer;
  }

  // 4.3.3: consume a numeric token.
  Token consume_numeric() {
    Token t;
    t.line = tok_line_;
    t.column = tok_column_;
    consume_number(t);
    if (starts_identifier()) {
      t.type = TokenType::dimension;
      t.unit = consume_name();
    } else if (at() == '%') {
      advance();
      t.type = TokenType::percentage;
    } else {
      t.type = TokenType::number;
    }
    return t;
  }

  // 4.3.5: consume a string token (the opening quote already consumed).
  Token consume_string(char quote) {
    Token t{.type = TokenType::string, .line = tok_line_, .column = tok_column_};
    for (;;) {
      if (!more()) {
        problem("a string isn't closed");
        return t;
      }
      char c = at();
      if (c == quote) {
        advance();
        return t;
      }
      if (is_newline(c)) {
        problem("a line break inside a string");
        t.type = TokenType::bad_string;
        return t;
      }
      if (c == '\\') {
        if (!more(1)) {
          advance();
          continue;
        }
        if (is_newline(at(1))) {
          advance(2);
          continue;
        }
        advance();
        consume_escape(t.value);
        continue;
      }
      t.value += c;
      advance();
    }
  }

  // 4.3.14: consume the remnants of a bad url.
  void consume_bad_url_remnants() {
    while (more()) {
      if (at() == ')') {
        advance();
        return;
      }
      if (valid_escape()) {
        advance();
        std::string ignored;
        consume_escape(ignored);
      } else {
        advance();
      }
    }
  }

  // 4.3.6: consume a url token ("url(" already consumed).
  Token consume_url() {
    Token t{.type = TokenType::url, .line = tok_line_, .column = tok_column_};
    while (is_space(at())) advance();
    for (;;) {
      if (!more()) {
        problem("a url( isn't closed");
        return t;
      }
      char c = at();
      if (c == ')') {
        advance();
        return t;
      }
      if (is_space(c)) {
        while (is_space(at())) advance();
        if (at() == ')') {
          advance();
          return t;
        }
        if (!more()) {
          problem("a url( isn't closed");
          return t;
        }
        problem("white space inside an unquoted url(");
        consume_bad_url_remnants();
        t.type = TokenType::bad_url;
        return t;
      }
      if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
        problem("a bad character inside an unquoted url(");
        consume_bad_url_remnants();
        t.type = TokenType::bad_url;
        return t;
      }
      if (c == '\\') {
        if (valid_escape()) {
          advance();
          consume_escape(t.value);
          continue;
        }
        problem("a bad escape inside url(");
        consume_bad_url_remnants();
        t.type = TokenType::bad_url;
        return t;
      }
      t.value += c;
      advance();
    }
  }

  // 4.3.4: consume an ident-like token.
  Token consume_ident_like() {
    Token t{.line = tok_line_, .column = tok_column_};
    t.value = consume_name();
    if (equals_ignoring_case(t.value, "url") && at() == '(') {
      advance();
      std::size_t k = 0;
      while (is_space(at(k))) ++k;
      if (at(k) == '"' || at(k) == '\'') {
        t.type = TokenType::function;
        return t;
      }
      return consume_url();
    }
    if (at() == '(') {
      advance();
      t.type = TokenType::function;
      return t;
    }
    t.type = TokenType::ident;
    return t;
  }

  Token simple(TokenType type, std::size_t length = 1) {
    Token t{.type = type, .line = tok_line_, .column = tok_column_};
    advance(length);
    return t;
  }

  Token delim() {
    Token t{.type = TokenType::delim, .line = tok_line_, .column = tok_column_};
    t.value = std::string(1, at());
    advance();
    return t;
  }

  // 4.3.1: consume a token.
  Token next() {
    // 4.3.2: comments.
    while (at() == '/' && at(1) == '*') {
      tok_line_ = line_;
      tok_column_ = column_;
      std::size_t end = s_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) {
        problem("a comment isn't closed");
        advance(s_.size() - pos_);
      } else {
        advance(end + 2 - pos_);
      }
    }
    tok_line_ = line_;
    tok_column_ = column_;
    if (!more()) return Token{.type = TokenType::eof, .line = line_, .column = column_};
    char c = at();
    if (is_space(c)) {
      Token t = simple(TokenType::whitespace);
      while (is_space(at())) advance();
      return t;
    }
    if (c == '"' || c == '\'') {
      advance();
      return consume_string(c);
    }
    if (c == '#') {
      if (is_name(at(1)) || valid_escape(1)) {
        Token t{.type = TokenType::hash, .line = tok_line_, .column = tok_column_};
        advance();
        t.hash_is_id = starts_identifier();
        t.value = consume_name();
        return t;
      }
      return delim();
    }
    switch (c) {
      case '(':
        return simple(TokenType::open_paren);
      case ')':
        return simple(TokenType::close_paren);
      case '[':
        return simple(TokenType::open_square);
      case ']':
        return simple(TokenType::close_square);
      case '{':
        return simple(TokenType::open_curly);
      case '}':
        return simple(TokenType::close_curly);
      case ',':
        return simple(TokenType::comma);
      case ':':
        return simple(TokenType::colon);
      case ';':
        return simple(TokenType::semicolon);
      default:
        break;
    }
    if (c == '+' || c == '.') return starts_number() ? consume_numeric() : delim();
    if (c == '-') {
      if (starts_number()) return consume_numeric();
      if (at(1) == '-' && at(2) == '>') return simple(TokenType::cdc, 3);
      if (starts_identifier()) return consume_ident_like();
      return delim();
    }
    if (c == '<') {
      if (at(1) == '!' && at(2) == '-' && at(3) == '-') return simple(TokenType::cdo, 4);
      return delim();
    }
    if (c == '@') {
      if (starts_identifier(1)) {
        Token t{.type = TokenType::at_keyword, .line = tok_line_, .column = tok_column_};
        advance();
        t.value = consume_name();
        return t;
      }
      return delim();
    }
    if (c == '\\') {
      if (valid_escape()) return consume_ident_like();
      problem("a stray backslash");
      return delim();
    }
    if (is_digit(c)) return consume_numeric();
    if (is_name_start(c)) return consume_ident_like();
    return delim();
  }

  std::string_view s_;
  std::vector<TokenProblem>* problems_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1, column_ = 1;
  std::uint32_t tok_line_ = 1, tok_column_ = 1;
};

void serialize_number(std::string& out, double v) {
  char buffer[32];
  double rounded = std::round(v);
  if (rounded == v && std::fabs(v) < 1e15) {
    auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(v));
    out.append(buffer, r.ptr);
  } else {
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
  }
}

void serialize_string(std::string& out, const std::string& value) {
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\a ";
      continue;
    }
    out += c;
  }
  out += '"';
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Token::is_ident(std::string_view name) const {
  return type == TokenType::ident && equals_ignoring_case(value, name);
}

std::vector<Token> tokenize(std::string_view text, std::vector<TokenProblem>* problems) {
  return Tokenizer(text, problems).run();
}

std::string serialize(const Token& t) {
  std::string out;
  switch (t.type) {
    case TokenType::ident:
      return t.value;
    case TokenType::function:
      return t.value + "(";
    case TokenType::at_keyword:
      return "@" + t.value;
    case TokenType::hash:
      return "#" + t.value;
    case TokenType::string:
      serialize_string(out, t.value);
      return out;
    case TokenType::bad_string:
      return "\"";
    case TokenType::url:
      return "url(" + t.value + ")";
    case TokenType::bad_url:
      return "url()";
    case TokenType::delim:
      return t.value;
    case TokenType::number:
      serialize_number(out, t.number);
      return out;
    case TokenType::percentage:
      serialize_number(out, t.number);
      return out + "%";
    case TokenType::dimension:
      serialize_number(out, t.number);
      return out + t.unit;
    case TokenType::whitespace:
      return " ";
    case TokenType::cdo:
      return "<!--";
    case TokenType::cdc:
      return "-->";
    case TokenType::colon:
      return ":";
    case TokenType::semicolon:
      return ";";
    case TokenType::comma:
      return ",";
    case TokenType::open_square:
      return "[";
    case TokenType::close_square:
      return "]";
    case TokenType::open_paren:
      return "(";
    case TokenType::close_paren:
      return ")";
    case TokenType::open_curly:
      return "{";
    case TokenType::close_curly:
      return "}";
    case TokenType::eof:
      return "";
  }
  return out;
}

}  // namespace htmldraw::css
