// The TOML lexer: one cursor over the whole text that counts line feeds, reads keys and headers, and
// passes over values by their shape (strings of the four kinds, arrays and inline tables to any depth
// the parsers allow, with their comments and line breaks), so a header inside a value is never a header.
#include "models/connections/toml_lexer.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace kirova::models::connections::toml_lexer {

namespace {

// As deep as toml++ nests values; deeper text is no TOML it reads.
constexpr int max_depth = 256;

bool is_bare_key_byte(char c) {
  // ASCII letters, digits, "-" and "_"; "+" and non-ASCII letters as TOML 1.1 allows them.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '+' || static_cast<unsigned char>(c) >= 0x80;
}

std::optional<char32_t> hex_code(std::string_view digits) {
  char32_t code = 0;
  for (char c : digits) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) return std::nullopt;
    code = code * 16 + static_cast<char32_t>(value);
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return code;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  std::expected<std::vector<Statement>, Fault> run() {
    std::vector<Statement> found;
    for (;;) {
      skip_space();
      if (at_end()) return found;
      const char c = peek();
      if (c == '\n' || c == '\r' || c == '#') {
        if (!end_of_line()) return std::unexpected(fault_);
        continue;
      }
      auto statement = c == '[' ? header() : assignment();
      if (!statement) return std::unexpected(fault_);
      const std::size_t after = at_;
      if (!end_of_line()) return std::unexpected(fault_);
      std::string_view rest = text_.substr(after, at_ - after);
      while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
      statement->after = std::string(rest);
      found.push_back(std::move(*statement));
    }
  }

  // A whole text that is one dotted key.
  std::optional<Path> lone_key() {
    skip_space();
    auto path = key();
    skip_space();
    if (!path || !at_end()) return std::nullopt;
    return path;
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool looking_at(std::string_view word) const { return text_.substr(at_).starts_with(word); }
  void advance() {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }

  bool fail(std::string reason) {
    if (fault_.reason.empty()) fault_ = Fault{line_ + 1, std::move(reason)};
    return false;
  }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++at_;
  }

  void skip_comment() {
    if (peek() != '#') return;
    while (!at_end() && peek() != '\n') ++at_;
  }

  // Spaces, comments and line breaks, as arrays and (in TOML 1.1) inline tables allow between values.
  bool skip_blank_lines() {
    for (;;) {
      skip_space();
      skip_comment();
      if (peek() == '\r' && peek(1) == '\n') ++at_;
      if (peek() != '\n') return true;
      advance();
    }
  }

  // After a statement: spaces, a comment, then a line break or the end.
  bool end_of_line() {
    skip_space();
    skip_comment();
    if (at_end()) return true;
    if (peek() == '\r' && peek(1) == '\n') ++at_;
    if (peek() != '\n') return fail("expected the end of the line");
    advance();
    return true;
  }

  std::optional<Statement> header() {
    Statement statement;
    statement.first_line = line_;
    const bool array = looking_at("[[");
    at_ += array ? 2 : 1;
    statement.kind = array ? Statement::Kind::array_of_tables : Statement::Kind::table;
    skip_space();
    auto path = key();
    if (!path) return std::nullopt;
    skip_space();
    if (!looking_at(array ? "]]" : "]")) {
      fail("expected the end of a table header");
      return std::nullopt;
    }
    at_ += array ? 2 : 1;
    statement.path = std::move(*path);
    statement.last_line = line_;
    return statement;
  }

  std::optional<Statement> assignment() {
    Statement statement;
    statement.first_line = line_;
    auto path = key();
    if (!path) return std::nullopt;
    skip_space();
    if (peek() != '=') {
      fail("expected \"=\" after a key");
      return std::nullopt;
    }
    ++at_;
    skip_space();
    const std::size_t start = at_;
    if (!value(0)) return std::nullopt;
    statement.kind = Statement::Kind::key;
    statement.path = std::move(*path);
    statement.value = std::string(text_.substr(start, at_ - start));
    statement.last_line = line_;
    return statement;
  }

  std::optional<Path> key() {
    Path path;
    for (;;) {
      auto part = simple_key();
      if (!part) return std::nullopt;
      path.push_back(std::move(*part));
      skip_space();
      if (peek() != '.') return path;
      ++at_;
      skip_space();
    }
  }

  std::optional<std::string> simple_key() {
    if (peek() == '"' || peek() == '\'') {
      std::string_view rest = text_.substr(at_);
      auto text = read_string(rest);
      if (!text) {
        fail("a quoted key that isn't a one-line string");
        return std::nullopt;
      }
      at_ = text_.size() - rest.size();
      return text;
    }
    const std::size_t start = at_;
    while (!at_end() && is_bare_key_byte(peek())) ++at_;
    if (at_ == start) {
      fail("expected a key");
      return std::nullopt;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  bool value(int depth) {
    if (depth > max_depth) return fail("values nested too deeply");
    if (looking_at("\"\"\"")) return multi_line_string('"');
    if (looking_at("'''")) return multi_line_string('\'');
    switch (peek()) {
      case '"':
      case '\'':
        return one_line_string(peek());
      case '[':
        return array(depth);
      case '{':
        return inline_table(depth);
      default:
        return scalar();
    }
  }

  // Up to the next quote on the line; a backslash in a basic string takes the byte after it along.
  bool one_line_string(char quote) {
    ++at_;
    while (!at_end() && peek() != quote && peek() != '\n') {
      if (quote == '"' && peek() == '\\' && peek(1) != '\n') ++at_;
      ++at_;
    }
    if (peek() != quote) return fail("a string without its closing quote");
    ++at_;
    return true;
  }

  // Closed by the last three of a run of three to five quotes (one or two may end the content).
  bool multi_line_string(char quote) {
    at_ += 3;
    for (;;) {
      if (at_end()) return fail("a multi-line string without its closing quotes");
      if (quote == '"' && peek() == '\\') {
        ++at_;
        if (!at_end()) advance();
        continue;
      }
      if (peek() == quote && peek(1) == quote && peek(2) == quote) {
        std::size_t run = 3;
        while (run < 5 && peek(run) == quote) ++run;
        at_ += run;
        return true;
      }
      advance();
    }
  }

  bool array(int depth) {
    ++at_;
    for (;;) {
      if (!skip_blank_lines()) return false;
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (!value(depth + 1)) return false;
      if (!skip_blank_lines()) return false;
      if (peek() == ',') {
        ++at_;
      } else if (peek() != ']') {
        return fail("expected \",\" or \"]\" in an array");
      }
    }
  }

  bool inline_table(int depth) {
    ++at_;
    for (;;) {
      if (!skip_blank_lines()) return false;
      if (peek() == '}') {
        ++at_;
        return true;
      }
      if (!key()) return false;
      skip_space();
      if (peek() != '=') return fail("expected \"=\" in an inline table");
      ++at_;
      skip_space();
      if (!value(depth + 1)) return false;
      if (!skip_blank_lines()) return false;
      if (peek() == ',') {
        ++at_;
      } else if (peek() != '}') {
        return fail("expected \",\" or \"}\" in an inline table");
      }
    }
  }

  // A number, date, time or truth value: up to what ends a value. A date may go on after one space with
  // its time ("1979-05-27 07:32:00").
  bool scalar() {
    auto ends = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}' ||
             c == '#' || c == '\0';
    };
    const std::size_t start = at_;
    while (!at_end() && !ends(peek())) ++at_;
    if (at_ == start) return fail("expected a value");
    const std::string_view word = text_.substr(start, at_ - start);
    const bool date = word.size() == 10 && word[4] == '-' && word[7] == '-';
    if (date && peek() == ' ' && peek(1) >= '0' && peek(1) <= '9') {
      ++at_;
      while (!at_end() && !ends(peek())) ++at_;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 0;
  Fault fault_;
};

}  // namespace

std::string Fault::description() const { return fmt::format("line {}: {}", line, reason); }

std::expected<std::vector<Statement>, Fault> statements(std::string_view text) { return Lexer(text).run(); }

std::optional<Path> key_path(std::string_view key) { return Lexer(key).lone_key(); }

std::optional<std::string> read_string(std::string_view& text) {
  if (text.empty() || (text.front() != '"' && text.front() != '\'')) return std::nullopt;
  const char quote = text.front();
  if (text.substr(0, 3) == std::string(3, quote)) return std::nullopt;
  std::string value;
  std::size_t i = 1;
  for (;; ++i) {
    if (i >= text.size() || text[i] == '\n') return std::nullopt;
    const char c = text[i];
    if (c == quote) break;
    if (quote == '\'' || c != '\\') {
      value += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    std::size_t digits = 0;
    switch (text[i]) {
      case '"':
        value += '"';
        break;
      case '\\':
        value += '\\';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'e':
        value += '\x1B';
        break;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    if (digits == 0) continue;
    if (text.size() - i - 1 < digits) return std::nullopt;
    const auto code = hex_code(text.substr(i + 1, digits));
    if (!code) return std::nullopt;
    base::append_utf8(value, *code);
    i += digits;
  }
  text.remove_prefix(i + 1);
  return value;
}

}  // namespace kirova::models::connections::toml_lexer
