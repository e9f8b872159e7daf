// The tokenizer: finds tags in the text, applies "-" whitespace control and raw blocks, and splits the inside
// of each tag into names, literals and operators.
#include "jinja/internal/lexer.h"

#include "jinja/internal/text.h"

#include <cctype>

#include <fmt/core.h>

namespace jinja::internal {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Lexer {
 public:
  explicit Lexer(std::string source) : src_(std::move(source)) {}

  Result<std::vector<Token>> run() {
    bool strip_next = false;  // the previous tag ended with "-": drop leading whitespace of the next text
    while (pos_ < src_.size()) {
      std::size_t open = find_tag(pos_);
      std::string_view text(src_.data() + pos_, (open == std::string::npos ? src_.size() : open) - pos_);
      if (strip_next) {
        std::size_t k = 0;
        while (k < text.size() && is_space(text[k])) ++k;
        count_lines(text.substr(0, k));
        text.remove_prefix(k);
      }
      strip_next = false;
      std::size_t text_line = line_;
      if (open == std::string::npos) {
        push_text(text, text_line);
        count_lines(text);
        break;
      }
      bool strip_before = open + 2 < src_.size() && src_[open + 2] == '-';
      std::string_view kept = text;
      if (strip_before) {
        while (!kept.empty() && is_space(kept.back())) kept.remove_suffix(1);
      }
      push_text(kept, text_line);
      count_lines(text);
      pos_ = open + 2 + ((strip_before || (open + 2 < src_.size() && src_[open + 2] == '+')) ? 1 : 0);
      char kind = src_[open + 1];
      if (kind == '#') {
        std::size_t close = src_.find("#}", pos_);
        if (close == std::string::npos) return error("missing end of comment tag");
        strip_next = close > pos_ && src_[close - 1] == '-';
        count_lines(std::string_view(src_).substr(pos_, close + 2 - pos_));
        pos_ = close + 2;
        continue;
      }
      if (kind == '%' && is_raw_start()) {
        auto r = lex_raw(strip_next);
        if (!r) return std::unexpected(r.error());
        continue;
      }
      tokens_.push_back({kind == '{' ? Tok::var_begin : Tok::block_begin, {}, line_});
      auto r = lex_inside(kind == '{' ? "}}" : "%}", kind == '{' ? Tok::var_end : Tok::block_end, strip_next);
      if (!r) return std::unexpected(r.error());
    }
    tokens_.push_back({Tok::eof, {}, line_});
    return std::move(tokens_);
  }

 private:
  std::size_t find_tag(std::size_t from) const {
    while (true) {
      std::size_t p = src_.find('{', from);
      if (p == std::string::npos || p + 1 >= src_.size()) return std::string::npos;
      char c = src_[p + 1];
      if (c == '{' || c == '%' || c == '#') return p;
      from = p + 1;
    }
  }

  void push_text(std::string_view text, std::size_t line) {
    if (!text.empty()) tokens_.push_back({Tok::text, std::string(text), line});
  }

  void count_lines(std::string_view s) {
    for (char c : s) line_ += c == '\n';
  }

  std::unexpected<Error> error(std::string message) const {
    return std::unexpected(Error{ErrorKind::syntax, std::move(message), {}, line_});
  }

  // After "{%" (and any "-"): is the tag "raw"?
  bool is_raw_start() const {
    std::size_t p = pos_;
    while (p < src_.size() && is_space(src_[p])) ++p;
    if (src_.compare(p, 3, "raw") != 0) return false;
    p += 3;
    while (p < src_.size() && is_space(src_[p])) ++p;
    return src_.compare(p, 2, "%}") == 0 || src_.compare(p, 3, "-%}") == 0;
  }

  Result<void> lex_raw(bool& strip_next) {
    std::size_t p = src_.find("%}", pos_);
    bool strip_after_open = src_[p - 1] == '-';
    count_lines(std::string_view(src_).substr(pos_, p + 2 - pos_));
    std::size_t body = p + 2;
    std::size_t search = body;
    while (true) {
      std::size_t open = src_.find("{%", search);
      if (open == std::string::npos) return error("missing endraw");
      std::size_t q = open + 2;
      bool strip_before = q < src_.size() && src_[q] == '-';
      if (strip_before || (q < src_.size() && src_[q] == '+')) ++q;
      while (q < src_.size() && is_space(src_[q])) ++q;
      if (src_.compare(q, 6, "endraw") != 0) {
        search = open + 2;
        continue;
      }
      q += 6;
      while (q < src_.size() && is_space(src_[q])) ++q;
      bool strip_after = false;
      if (src_.compare(q, 3, "-%}") == 0) {
        strip_after = true;
        q += 3;
      } else if (src_.compare(q, 3, "+%}") == 0) {  // keeps the text after it, as without trim_blocks
        q += 3;
      } else if (src_.compare(q, 2, "%}") == 0) {
        q += 2;
      } else {
        search = open + 2;
        continue;
      }
      std::string_view text(src_.data() + body, open - body);
      if (strip_after_open) {
        while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
      }
      if (strip_before) {
        while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
      }
      push_text(text, line_);
      count_lines(std::string_view(src_).substr(body, q - body));
      pos_ = q;
      strip_next = strip_after;
      return {};
    }
  }

  Result<void> lex_inside(std::string_view end, Tok end_kind, bool& strip_next) {
    int depth = 0;  // open brackets: while inside them "}}" is not the tag's end
    while (true) {
      while (pos_ < src_.size() && is_space(src_[pos_])) {
        line_ += src_[pos_] == '\n';
        ++pos_;
      }
      if (pos_ >= src_.size())
        return error(end_kind == Tok::var_end ? "unexpected end of template, expected '}}'"
                                              : "unexpected end of template, expected '%}'");
      if (depth == 0) {
        if (src_[pos_] == '-' && src_.compare(pos_ + 1, end.size(), end) == 0) {
          tokens_.push_back({end_kind, {}, line_});
          pos_ += 1 + end.size();
          strip_next = true;
          return {};
        }
        if (src_[pos_] == '+' && src_.compare(pos_ + 1, end.size(), end) == 0) {
          tokens_.push_back({end_kind, {}, line_});
          pos_ += 1 + end.size();
          return {};
        }
        if (src_.compare(pos_, end.size(), end) == 0) {
          tokens_.push_back({end_kind, {}, line_});
          pos_ += end.size();
          return {};
        }
      }
      char c = src_[pos_];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t start = pos_;
        while (pos_ < src_.size() &&
               (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_'))
          ++pos_;
        tokens_.push_back({Tok::name, src_.substr(start, pos_ - start), line_});
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        lex_number();
      } else if (c == '\'' || c == '"') {
        auto r = lex_string();
        if (!r) return r;
      } else {
        static constexpr std::string_view two[] = {"//", "**", "==", "!=", "<=", ">="};
        std::string op;
        for (auto t : two) {
          if (src_.compare(pos_, 2, t) == 0) op = t;
        }
        if (op.empty()) {
          if (std::string_view("+-*/%~<>=()[]{},.:|").find(c) == std::string_view::npos) {
            return error(fmt::format("unexpected char '{}'", c));
          }
          op = std::string(1, c);
        }
        if (op == "(" || op == "[" || op == "{") ++depth;
        if (op == ")" || op == "]" || op == "}") {
          if (depth == 0) return error(fmt::format("unexpected '{}'", op));
          --depth;
        }
        pos_ += op.size();
        tokens_.push_back({Tok::op, std::move(op), line_});
      }
    }
  }

  // Python's number forms: digits may be split by single underscores, integers may carry a 0b/0o/0x base,
  // and a float needs a fraction or an exponent. A float never starts right after a dot, so `x.0.1` stays
  // two item lookups. Integer text keeps its base prefix for the parser.
  void lex_number() {
    auto is_digit = [](char c, unsigned base) {
      unsigned char u = static_cast<unsigned char>(c);
      if (base == 16) return std::isxdigit(u) != 0;
      return c >= '0' && c < static_cast<char>('0' + base);
    };
    // (\d+_)*\d+ from p, or npos; digits without underscores go to out.
    auto run = [&](std::size_t p, unsigned base, std::string& out) -> std::size_t {
      if (p >= src_.size() || !is_digit(src_[p], base)) return std::string_view::npos;
      while (p < src_.size()) {
        if (is_digit(src_[p], base)) {
          out += src_[p++];
        } else if (src_[p] == '_' && p + 1 < src_.size() && is_digit(src_[p + 1], base)) {
          ++p;
        } else {
          break;
        }
      }
      return p;
    };
    constexpr auto npos = std::string_view::npos;
    if (pos_ == 0 || src_[pos_ - 1] != '.') {
      std::string text;
      std::size_t p = run(pos_, 10, text);
      bool fraction = false;
      if (p < src_.size() && src_[p] == '.') {
        std::string frac = ".";
        if (std::size_t q = run(p + 1, 10, frac); q != npos) {
          text += frac;
          p = q;
          fraction = true;
        }
      }
      bool exponent = false;
      if (p < src_.size() && (src_[p] == 'e' || src_[p] == 'E')) {
        std::string exp = "e";
        std::size_t q = p + 1;
        if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) exp += src_[q++];
        if (q = run(q, 10, exp); q != npos) {
          text += exp;
          p = q;
          exponent = true;
        }
      }
      if (fraction || exponent) {
        pos_ = p;
        tokens_.push_back({Tok::floating, std::move(text), line_});
        return;
      }
    }
    std::string text;
    if (src_[pos_] == '0' && pos_ + 1 < src_.size()) {
      char b = static_cast<char>(std::tolower(static_cast<unsigned char>(src_[pos_ + 1])));
      unsigned base = b == 'x' ? 16 : b == 'o' ? 8 : b == 'b' ? 2 : 0;
      if (base != 0) {
        std::size_t q = pos_ + 2;
        if (q < src_.size() && src_[q] == '_') ++q;
        std::string digits;
        if (q = run(q, base, digits); q != npos) {
          pos_ = q;
          tokens_.push_back({Tok::integer, std::string("0") + b + digits, line_});
          return;
        }
      }
    }
    // A leading zero takes only more zeros, as in Python.
    std::size_t p = run(pos_, src_[pos_] == '0' ? 1 : 10, text);
    pos_ = p;
    tokens_.push_back({Tok::integer, std::move(text), line_});
  }

  Result<void> lex_string() {
    char quote = src_[pos_++];
    std::size_t start_line = line_;
    std::string out;
    while (true) {
      if (pos_ >= src_.size()) return error("unexpected end of string");
      char c = src_[pos_++];
      if (c == quote) break;
      if (c == '\n') ++line_;
      if (c != '\\' || pos_ >= src_.size()) {
        out += c;
        continue;
      }
      char e = src_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '0':
          out += '\0';
          break;
        case '\\':
          out += '\\';
          break;
        case '\'':
          out += '\'';
          break;
        case '"':
          out += '"';
          break;
        case '\n':
          ++line_;
          break;
        case 'x':
        case 'u':
        case 'U': {
          std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          unsigned cp = 0;
          std::size_t k = 0;
          for (; k < n && pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_]));
               ++k, ++pos_) {
            cp = cp * 16 + static_cast<unsigned>(std::stoi(std::string(1, src_[pos_]), nullptr, 16));
          }
          if (k != n) return error("truncated escape in string");
          append_utf8(out, cp);
          break;
        }
        default:
          out += '\\';
          out += e;
      }
    }
    tokens_.push_back({Tok::string, std::move(out), start_line});
    return {};
  }

  std::string src_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::vector<Token> tokens_;
};

std::string normalize_newlines(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      out += '\n';
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      out += source[i];
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view source) {
  return Lexer(normalize_newlines(source)).run();
}

}  // namespace jinja::internal
