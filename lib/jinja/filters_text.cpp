// Built-in filters on text: case, padding, indentation, replacing, truncation, tags, words, URLs and JSON.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/core.h>

#include "jinja/internal/filter_util.h"
#include "jinja/internal/html_entities.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

// Keeps a safe input safe: the text filters of Jinja return markup for markup.
Value like(const Value& input, std::string s) {
  return input.is_safe() ? Value::from_safe_string(std::move(s)) : Value::from_string(std::move(s));
}

// Only "\n" ends a line, and a final one opens no further line: "a\nb\n" gives {"a", "b"},
// "a\n\nb" gives {"a", "", "b"} and an empty text gives no lines at all.
std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('\n', i);
    if (j == std::string_view::npos) {
      lines.emplace_back(s.substr(i));
      break;
    }
    lines.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return lines;
}

// Python's html.unescape, which markupsafe's striptags ends with: every named reference of HTML5, the
// longest name that fits when none ends there, and numeric ones with HTML's replacements.
std::string unescape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(s.substr(i, amp - i));
    // From here `i` points just past the "&". A branch that can't resolve the reference writes the
    // "&" and leaves `i` there, so the characters after it are copied as ordinary text in the next
    // round.
    i = amp + 1;
    if (i < s.size() && s[i] == '#') {
      std::size_t p = i + 1;
      bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
      if (hex) ++p;
      // Remembers where the digits should start: if `p` hasn't moved past it, as in "&#x;", there
      // is no number and the text stays as written.
      std::size_t digits = p;
      std::uint64_t num = 0;
      bool huge = false;
      while (p < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[p]))
                                  : std::isdigit(static_cast<unsigned char>(s[p])))) {
        unsigned d = static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(s[p]))
                                               ? s[p] - '0'
                                               : std::tolower(static_cast<unsigned char>(s[p])) - 'a' + 10);
        num = num * (hex ? 16 : 10) + d;
        // Clamping keeps `num` small however many digits follow, so the 64-bit value can't
        // overflow. `huge` stays set from then on, so the clamped number is not mistaken for a
        // real code point.
        if (num > 0x10FFFF) huge = true, num = 0x110000;
        ++p;
      }
      if (p == digits) {
        out += '&';
        continue;
      }
      // The semicolon is optional after a number: "&#65" and "&#65;" both give "A".
      if (p < s.size() && s[p] == ';') ++p;
      i = p;
      char32_t cp = static_cast<char32_t>(num);
      // The order of the tests matters: replacements come first, then surrogates and numbers
      // beyond Unicode turn into U+FFFD, and only then are the dropped code points tested, for
      // which nothing is written.
      if (auto to = remapped_reference(cp); to && !huge) {
        append_utf8(out, *to);
      } else if (huge || (cp >= 0xD800 && cp <= 0xDFFF)) {
        append_utf8(out, 0xFFFD);
      } else if (!dropped_reference(cp)) {
        append_utf8(out, cp);
      }
      continue;
    }
    // A name: up to 32 code points other than tab, newline, form feed, space, "<", "&", "#" and ";", then
    // perhaps a ";".
    std::size_t end = i;
    // The limit counts code points while `end` counts bytes, so each step moves by the size of a
    // whole sequence.
    for (int n = 0; n < 32 && end < s.size(); ++n) {
      char c = s[end];
      if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';')
        break;
      end += code_point_size(s, end);
    }
    // No name follows, as in "a & b", so the "&" stands for itself. This also guarantees that
    // `name` below has at least one byte.
    if (end == i) {
      out += '&';
      continue;
    }
    // The semicolon belongs to the name in the first lookup; the shorter prefixes tried afterwards
    // go without it.
    if (end < s.size() && s[end] == ';') ++end;
    std::string_view name = s.substr(i, end - i);
    if (auto text = named_reference(name)) {
      out.append(*text);
      i = end;
      continue;
    }
    // The longest name of two or more characters that the text starts with; names are ASCII.
    bool found = false;
    // `name` is not empty, so size() - 1 can't wrap. For "&notit;" the prefixes "notit" and "noti"
    // fail and "not" matches; `i` moves on by 3, and "it;" is left as text.
    for (std::size_t x = name.size() - 1; x >= 2; --x) {
      if (auto text = named_reference(name.substr(0, x))) {
        out.append(*text);
        i += x;
        found = true;
        break;
      }
    }
    if (!found) out += '&';
  }
  // The minimum guards substr, which throws when its start lies beyond the end.
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

// Python's str.splitlines() on code points: the [begin, end) of each line, without its line break.
std::vector<std::pair<std::size_t, std::size_t>> python_lines(const std::u32string& s) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    bool brk = c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
               c == 0x2028 || c == 0x2029;
    if (!brk) continue;
    lines.emplace_back(start, i);
    // A carriage return with a line feed after it is one break: "a\r\nb" gives [0, 1) and [3, 4).
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break makes a line, but a break at the very end opens no empty one: "a\n"
  // is one line and an empty text none.
  if (start < s.size()) lines.emplace_back(start, s.size());
  return lines;
}

// Python's textwrap.wrap(text, width, expand_tabs=False, replace_whitespace=False, break_long_words,
// break_on_hyphens) over text[begin, end), in time linear in the text: chunks and lines are ranges of it.
class TextWrap {
 public:
  // The text is held by reference, so it has to outlive the wrapper.
  TextWrap(const std::u32string& text, std::size_t width, bool break_long, bool on_hyphens)
      : t_(text), width_(width), break_long_(break_long), on_hyphens_(on_hyphens) {}

  std::vector<std::u32string> wrap(std::size_t begin, std::size_t end) {
    std::vector<Range> chunks = on_hyphens_ ? split_words(begin, end) : split_simple(begin, end);
    // Reversed, the chunks serve as a stack: the next one is at the back and pop_back takes it in
    // constant time, where removing from the front would shift all the rest.
    std::reverse(chunks.begin(), chunks.end());
    std::vector<std::u32string> lines;
    while (!chunks.empty()) {
      std::vector<Range> cur;
      std::size_t cur_len = 0;
      // Whitespace is dropped at the start of a line, except on the first, which keeps its
      // indentation.
      if (blank(chunks.back()) && !lines.empty()) chunks.pop_back();
      // Chunks are taken while they fit. At width 10 "hello big world" fills up with "hello", " ",
      // "big" and " "; the blank at the end is dropped below, and "world" starts the next line.
      while (!chunks.empty() && cur_len + chunks.back().size() <= width_) {
        cur_len += chunks.back().size();
        cur.push_back(chunks.back());
        chunks.pop_back();
      }
      // A chunk wider than a whole line would never be taken by the loop above. long_word has to
      // cut it or place it, or the outer loop would not end.
      if (!chunks.empty() && chunks.back().size() > width_) long_word(chunks, cur, cur_len);
      if (!cur.empty() && blank(cur.back())) cur.pop_back();
      if (!cur.empty()) {
        std::u32string line;
        for (auto& r : cur) line.append(t_, r.begin, r.size());
        lines.push_back(std::move(line));
      }
    }
    return lines;
  }

 private:
  struct Range {
    std::size_t begin, end;
    std::size_t size() const { return end - begin; }
  };

  // Only these six ASCII characters separate chunks. Other Unicode spaces, such as a no-break
  // space, stay inside a word.
  static bool ws(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  // Positions outside the text read as 0, so the tests that look a few characters back or ahead
  // need no bounds checks of their own.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < t_.size() ? t_[static_cast<std::size_t>(i)] : 0;
  }
  // Bounded by `end_` and not by the text's length, so looking ahead doesn't reach into the next
  // source line.
  bool word(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < end_ && is_word_cp(at(i));
  }
  // A word character other than a digit. This is what keeps numbers joined by a hyphen, as in
  // "10-20", in one chunk.
  bool letter(std::ptrdiff_t i) const { return word(i) && !is_decimal_cp(at(i)); }
  bool punct(std::ptrdiff_t i) const {
    char32_t c = at(i);
    return word(i) ||
           (i >= 0 && (c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' || c == '?'));
  }
  // Two or more hyphens from i, then a word character.
  bool dashes_then_word(std::size_t i) const {
    std::size_t j = i;
    while (j < end_ && t_[j] == '-') ++j;
    // At `end_` word() is false, so dashes that close a line don't count as standing between
    // words.
    return j - i >= 2 && word(static_cast<std::ptrdiff_t>(j));
  }
  // Whitespace as str.strip() sees it: a chunk of it is dropped at the ends of lines.
  bool blank(const Range& r) const {
    for (std::size_t i = r.begin; i < r.end; ++i)
      if (!is_space_cp(t_[i])) return false;
    return true;
  }

  // Used when hyphens don't break: runs of whitespace and of everything else alternate, so
  // "foo-bar  baz" gives "foo-bar", "  " and "baz".
  std::vector<Range> split_simple(std::size_t begin, std::size_t end) const {
    std::vector<Range> out;
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i;
      bool w = ws(t_[i]);
      while (j < end && ws(t_[j]) == w) ++j;
      out.push_back({i, j});
      i = j;
    }
    return out;
  }

  // textwrap's wordsep_re: runs of whitespace, em-dashes between words, and words split after the hyphens
  // that join letters.
  std::vector<Range> split_words(std::size_t begin, std::size_t end) {
    // The helpers that look ahead stop at `end_`, so it has to be set before the first of them is
    // called.
    end_ = end;
    std::vector<Range> out;
    std::size_t p = begin;
    while (p < end) {
      std::size_t q = p;
      // The three cases are whitespace, a dash run between words, and a word. "yes--no" passes
      // through the last two and gives "yes", "--" and "no".
      if (ws(t_[p])) {
        while (q < end && ws(t_[q])) ++q;
      } else if (t_[p] == '-' && punct(static_cast<std::ptrdiff_t>(p) - 1) && dashes_then_word(p)) {
        while (q < end && t_[q] == '-') ++q;
      } else {
        // The shortest run of non-space after which one of the word's ends follows.
        for (std::size_t e = p + 1;; ++e) {
          auto i = static_cast<std::ptrdiff_t>(e);
          // A hyphen stays with the part before it: "well-known" gives "well-" and "known". Two
          // letters are wanted on either side, or a letter, a hyphen and a letter, so "e-mail"
          // stays whole while "a-b-cd" is split after "a-b-".
          if (at(i) == '-' && e < end &&
              ((letter(i - 2) && letter(i - 1)) || (letter(i - 3) && at(i - 2) == '-' && letter(i - 1))) &&
              letter(i + 1) &&
              (letter(i + 2) ||
               (at(i + 2) == '-' && i + 2 < static_cast<std::ptrdiff_t>(end) && letter(i + 3)))) {
            q = e + 1;
            break;
          }
          // This ends the search at the latest when `e` reaches `end`, and that test comes first
          // so that t_[e] is not read there.
          if (e == end || ws(t_[e])) {
            q = e;
            break;
          }
          // The word stops in front of the dashes, which leaves them to form a chunk of their own
          // in the next round.
          if (punct(i - 1) && t_[e] == '-' && dashes_then_word(e)) {
            q = e;
            break;
          }
        }
      }
      out.push_back({p, q});
      p = q;
    }
    return out;
  }

  void long_word(std::vector<Range>& chunks, std::vector<Range>& cur, std::size_t cur_len) const {
    // The caller takes chunks only up to `width_`, so `cur_len` can't exceed it and the
    // subtraction doesn't wrap.
    std::size_t space_left = width_ < 1 ? 1 : width_ - cur_len;
    if (break_long_) {
      // A reference into the stack: shortening the chunk further down leaves its remainder on top,
      // ready for the next line.
      Range& chunk = chunks.back();
      std::size_t cut = space_left;
      // For "12-345-6789" with 8 places left the last hyphen that fits is at index 6, so "12-345-"
      // goes on this line and "6789" remains. Without a usable hyphen the cut is made at
      // `space_left`.
      if (on_hyphens_ && chunk.size() > space_left) {
        // After the last hyphen that fits, if something other than hyphens comes before it.
        for (std::size_t h = std::min(space_left, chunk.size()); h-- > 1;) {
          if (t_[chunk.begin + h] != '-') continue;
          for (std::size_t k = chunk.begin; k < chunk.begin + h; ++k) {
            if (t_[k] != '-') {
              cut = h + 1;
              break;
            }
          }
          // Only the last hyphen in reach is looked at; if nothing but hyphens comes before it,
          // the cut stays where it was.
          break;
        }
      }
      cut = std::min(cut, chunk.size());
      cur.push_back({chunk.begin, chunk.begin + cut});
      chunk.begin += cut;
    } else if (cur.empty()) {
      // Words may not be broken, so an overlong one gets a line to itself and sticks out. If the
      // current line already holds something, nothing is done here and the word waits for the
      // next, empty line.
      cur.push_back(chunks.back());
      chunks.pop_back();
    }
  }

  const std::u32string& t_;
  std::size_t width_;
  bool break_long_, on_hyphens_;
  std::size_t end_ = 0;
};

// Each byte of a multi-byte UTF-8 sequence is 0x80 or above, so accented letters don't split a
// word.
bool is_word_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// JSON as Python's json.dumps(sort_keys=True) writes it, with <, >, & and ' escaped for HTML. Each line's
// indention is paid for before it is written: a huge indent runs out of fuel, not memory.
Result<void> write_json(State& st, std::string& out, const Value& v, std::int64_t indent,
                        std::uint64_t level) {
  auto newline = [&](std::uint64_t l) -> Result<void> {
    // A negative indent means everything on one line. An indent of 0 still breaks lines but adds
    // no spaces; an indent of 2 at level 2 adds 4.
    if (indent < 0) return {};
    std::uint64_t spaces = size_times(static_cast<std::uint64_t>(indent), l);
    JINJA_CHECK(st.produce(size_plus(spaces, 1), out.size()));
    out += '\n';
    out.append(static_cast<std::size_t>(spaces), ' ');
    return {};
  };
  // With line breaks the comma is followed directly by the newline, so no line ends in a space.
  auto item_sep = indent < 0 ? ", " : ",";
  switch (v.kind()) {
    case Value::Kind::undefined:
    case Value::Kind::none:
      out += "null";
      return {};
    case Value::Kind::boolean:
      out += *v.as_bool() ? "true" : "false";
      return {};
    case Value::Kind::i64:
    case Value::Kind::u64:
    case Value::Kind::big:
      // Integers are written from their own digits and never pass through a double, which would
      // lose precision beyond 2^53.
      out += v.repr();
      return {};
    case Value::Kind::f64: {
      double d = *v.as_f64();
      // These are the names Python's json module writes; they lie outside the JSON standard.
      out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d < 0 ? "-Infinity" : "Infinity") : python_float(d);
      return {};
    }
    case Value::Kind::string: {
      out += '"';
      const std::string& s = *v.as_string();
      for (std::size_t i = 0; i < s.size(); ++i) {
        // The byte is made unsigned first, so that bytes from 0x80 up don't turn negative and land
        // in the control-character branch.
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          // Escaped this way, a string holding "</script>" can't close the script element it is
          // written into, and a JSON parser still reads back the same characters.
          case '<':
            out += "\\u003c";
            break;
          case '>':
            out += "\\u003e";
            break;
          case '&':
            out += "\\u0026";
            break;
          case '\'':
            out += "\\u0027";
            break;
          default:
            if (c < 0x20) {
              out += fmt::format("\\u{:04x}", c);
            } else if (c < 0x80) {
              out += static_cast<char>(c);
            } else {
              // Decode one UTF-8 sequence and write it as \uXXXX (a surrogate pair above the BMP).
              std::size_t at = i;
              auto cp = static_cast<std::uint32_t>(decode_utf8(s, at));
              // decode_utf8 leaves `at` behind the sequence. One is taken off because the loop's
              // own ++i adds it again.
              i = at - 1;
              if (cp >= 0x10000) {
                cp -= 0x10000;
                out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
              } else {
                out += fmt::format("\\u{:04x}", cp);
              }
            }
        }
      }
      out += '"';
      return {};
    }
    case Value::Kind::list: {
      auto& items = *v.as_list();
      // An empty list returns before any line break is written, so it stays "[]" even with an
      // indent.
      if (items.empty()) {
        out += "[]";
        return {};
      }
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += item_sep;
        JINJA_CHECK(newline(level + 1));
        JINJA_CHECK(write_json(st, out, items[i], indent, level + 1));
      }
      // The closing bracket goes back to the level of the list itself, one less than its items.
      JINJA_CHECK(newline(level));
      out += ']';
      return {};
    }
    case Value::Kind::map: {
      // Pointers are sorted, so the entries aren't copied and the map keeps its own order.
      std::vector<const ValueMap::Entry*> entries;
      for (auto& e : *v.as_map()) entries.push_back(&e);
      std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) {
        auto c = order(a->first, b->first);
        return c && *c < 0;
      });
      if (entries.empty()) {
        out += "{}";
        return {};
      }
      out += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += item_sep;
        JINJA_CHECK(newline(level + 1));
        // JSON allows only strings as keys, so another key is turned into its text first: 1
        // becomes "1". Passing it through write_json applies the same escaping as for values.
        JINJA_CHECK(write_json(st, out,
                               entries[i]->first.is_string()
                                   ? entries[i]->first
                                   : Value::from_string(entries[i]->first.to_string()),
                               indent, level + 1));
        out += ": ";
        JINJA_CHECK(write_json(st, out, entries[i]->second, indent, level + 1));
      }
      JINJA_CHECK(newline(level));
      out += '}';
      return {};
    }
    // Values without a JSON form become null and don't make the filter fail.
    case Value::Kind::callable:
    case Value::Kind::object:
      out += "null";
      return {};
  }
  return {};
}

// Works byte by byte, so a character outside ASCII gives one escape for each of its UTF-8 bytes:
// "é" becomes %C3%A9. `safe` lists further characters to leave alone.
std::string url_quote(std::string_view s, std::string_view safe) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' ||
        safe.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Query-string form: spaces as "+".
std::string url_quote_plus(std::string_view s) { return replace_text(url_quote(s, " "), " ", "+", -1); }

}  // namespace

void add_text_filters(FilterTable& t) {
  t["upper"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    return like(v, upper_text(v.to_string()));
  };
  t["lower"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    return like(v, lower_text(v.to_string()));
  };
  t["capitalize"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    return like(v, capitalize_text(v.to_string()));
  };
  t["title"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    // Words begin after whitespace, "-", "(", "{", "[" or "<".
    std::string out = title_words(v.to_string(), [](char32_t c) {
      return is_space_cp(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<';
    });
    return like(v, out);
  };
  t["trim"] = [](State&, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("trim", args, {"chars"});
    if (!p) return std::unexpected(p.error());
    std::string s = v.to_string();
    const Value* chars = p->get(0);
    // Kept in a variable of its own because strip_text gets a pointer to it. A null pointer says
    // that no set was given, which differs from an empty set.
    std::string chars_text = chars && !chars->is_none() ? chars->to_string() : std::string();
    return like(v,
                std::string(strip_text(s, chars && !chars->is_none() ? &chars_text : nullptr, true, true)));
  };
  t["center"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("center", args, {"width"});
    if (!p) return std::unexpected(p.error());
    auto width = p->integer(0, 80);
    if (!width) return std::unexpected(width.error());
    std::string s = v.to_string();
    // The width is measured in code points, whereas the cost below counts the text's bytes.
    std::int64_t len = static_cast<std::int64_t>(count_code_points(s));
    if (*width <= len) return Value::from_string(s);
    if (auto r = st.produce(static_cast<std::uint64_t>(*width - len) + s.size()); !r)
      return std::unexpected(r.error());
    std::int64_t pad = *width - len;
    // An odd space goes left only when the width is odd too, as in Python's str.center: "ab" at
    // width 5 gets 2 on the left and 1 on the right, "abc" at width 6 gets 1 and 2.
    std::int64_t left = pad / 2 + (pad & *width & 1);
    return Value::from_string(std::string(static_cast<std::size_t>(left), ' ') + s +
                              std::string(static_cast<std::size_t>(pad - left), ' '));
  };
  t["format"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    if (!args.positional.empty() && !args.keyword.empty()) {
      return fail(ErrorKind::invalid_operation,
                  "can't handle positional and keyword arguments at the same time");
    }
    // The format string is read where it is; positional arguments are formatted as the tuple they make.
    const std::string* text = v.as_string();
    // Filled only when the value isn't a string. `format` is a view of either the value or this
    // text, so both must live until the formatting is done.
    std::string printed = text ? std::string() : v.to_string();
    std::string_view format = text ? std::string_view(*text) : std::string_view(printed);
    Result<std::string> r;
    if (!args.keyword.empty()) {
      ValueMap m;
      // Keywords become a mapping, which is what "%(name)s" looks its values up in.
      for (auto& [k, val] : args.keyword) m.push(k, val);
      Value params = Value::map(std::move(m));
      if (auto paid = st.produce(printed_size(params)); !paid) return std::unexpected(paid.error());
      r = percent_format(st, format, params);
    } else {
      if (auto paid = st.produce(printed_size(args.positional)); !paid) return std::unexpected(paid.error());
      r = percent_format(st, format, args.positional);
    }
    if (!r) return std::unexpected(r.error());
    // The result is paid for by its real size as well, since widths such as "%100d" can make it
    // far longer than the arguments paid for above.
    if (auto paid = st.produce(r->size()); !paid) return std::unexpected(paid.error());
    return like(v, std::move(*r));
  };
  t["replace"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("replace", args, {"old", "new", "count"}, 2);
    if (!p) return std::unexpected(p.error());
    // A count of -1, the default, replaces every occurrence.
    auto count = p->integer(2, -1);
    if (!count) return std::unexpected(count.error());
    const Value& old_text = *p->raw(0);
    const Value& new_text = *p->raw(1);
    // Escaping, a safe text (or a plain one given a safe part) is replaced in as markupsafe does it: the
    // parts escaped, the result safe.
    bool markup =
        st.autoescape && (v.is_safe() || old_text.is_safe() || (new_text.is_safe() && !v.is_safe()));
    // The text searched for is escaped along with the rest, or it wouldn't match: in a plain text
    // an "&" has by then become "&amp;".
    auto text_of = [&](const Value& x) { return markup ? escape_value(x).to_string() : x.to_string(); };
    std::string s = text_of(v), from = text_of(old_text), to = text_of(new_text);
    // The size is worked out from the same four values as the replacement itself, so growth is
    // paid for before it happens.
    if (auto r = st.produce(replaced_size(s, from, to, *count)); !r) return std::unexpected(r.error());
    std::string out = replace_text(s, from, to, *count);
    return markup ? Value::from_safe_string(std::move(out)) : like(v, std::move(out));
  };
  t["indent"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("indent", args, {"width", "first", "blank"});
    if (!p) return std::unexpected(p.error());
    std::string indention;
    // A text given as width is used as the indention itself, so ">> " puts that in front of the
    // lines.
    if (p->get(0) && p->get(0)->is_string()) {
      indention = *p->get(0)->as_string();
    } else {
      auto w = p->integer(0, 4);
      if (!w) return std::unexpected(w.error());
      // A negative width counts as 0. The clamp has to come before the cast, which would turn -1
      // into a huge unsigned number.
      std::uint64_t width = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *w));
      if (auto r = st.produce(width); !r) return std::unexpected(r.error());
      indention.assign(static_cast<std::size_t>(width), ' ');
    }
    // split_lines drops one final newline, so another is added here. "a\n" thus gives {"a", ""}
    // and keeps its line end, and an empty text still gives one line.
    std::string s = v.to_string() + "\n";
    auto lines = split_lines(s);
    // At most one indention per line, plus the first.
    if (auto r = st.produce(s.size() + (lines.size() + 1) * indention.size()); !r)
      return std::unexpected(r.error());
    std::string rv;
    // With `blank` set, empty lines are indented as well: at width 2 "a\n\nb" becomes "a\n  \n
    // b", and otherwise "a\n\n  b".
    if (p->flag(2)) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) rv += "\n" + indention;
        rv += lines[i];
      }
    } else {
      rv = lines.empty() ? "" : lines[0];
      for (std::size_t i = 1; i < lines.size(); ++i)
        rv += "\n" + (lines[i].empty() ? lines[i] : indention + lines[i]);
    }
    // Neither branch indents the first line, so it is done here on request.
    if (p->flag(1)) rv = indention + rv;
    return like(v, rv);
  };
  t["truncate"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("truncate", args, {"length", "killwords", "end", "leeway"});
    if (!p) return std::unexpected(p.error());
    auto length = p->integer(0, 255);
    if (!length) return std::unexpected(length.error());
    auto leeway = p->integer(3, 5);
    if (!leeway) return std::unexpected(leeway.error());
    std::string end = p->text(2, "...");
    // A string is read where it is, and a plain one that fits comes back as it is.
    const std::string* text = v.as_string();
    std::string printed = text ? std::string() : v.to_string();
    std::string_view s = text ? std::string_view(*text) : std::string_view(printed);
    JINJA_CHECK(st.spend(work_cost(s.size())));
    std::int64_t end_len = static_cast<std::int64_t>(count_code_points(end));
    // This also keeps length - end_len from going negative where the text is cut.
    if (*length < end_len)
      return fail(ErrorKind::invalid_operation, "expected length >= " + std::to_string(end_len));
    if (*leeway < 0) return fail(ErrorKind::invalid_operation, "expected leeway >= 0");
    // Both are at most INT64_MAX here, so their sum fits in 128 bits; a text has fewer code points than
    // bytes.
    __int128 room = static_cast<__int128>(*length) + *leeway;
    // The byte count is compared first because it costs nothing; code points are counted only if
    // that doesn't settle it. With length 10 and leeway 5 a text of 15 code points comes back
    // whole, and one of 16 is cut to at most 10, end included.
    if (static_cast<__int128>(s.size()) <= room || static_cast<__int128>(count_code_points(s)) <= room)
      return text ? (v.is_safe() ? Value::from_string(*text) : v) : Value::from_string(std::move(printed));
    // The cut is placed by code points, so it can't fall inside a UTF-8 sequence.
    std::string_view head = s.substr(0, code_point_offset(s, static_cast<std::size_t>(*length - end_len)));
    if (!p->flag(1)) {
      // Goes back to the last space so as not to end in half a word: "foo bar baz qux" at length 9
      // and leeway 0 has the head "foo ba", which becomes "foo...". A head without a space is kept
      // as it is.
      auto sp = head.rfind(' ');
      if (sp != std::string_view::npos) head = head.substr(0, sp);
    }
    std::string out;
    out.reserve(head.size() + end.size());
    out.append(head).append(end);
    return Value::from_string(std::move(out));
  };
  t["striptags"] = [](State& st, const Value& v, const Args&) -> Result<Value> {
    std::string s = v.to_string();
    JINJA_CHECK(st.spend(work_cost(s.size())));
    // Comments, then tags, each to its first end. Once an end isn't found no later start finds one either,
    // so the search isn't repeated (that made unclosed "<!--" quadratic).
    auto strip = [](std::string_view in, std::string_view open, std::string_view close) {
      std::string out;
      out.reserve(in.size());
      std::size_t i = 0;
      while (i < in.size()) {
        std::size_t start = in.find(open, i);
        // When nothing opens, `end` takes over npos and the second search is skipped, so no offset
        // is computed from npos.
        std::size_t end = start == std::string_view::npos ? start : in.find(close, start + open.size());
        if (end == std::string_view::npos) break;
        out.append(in.substr(i, start - i));
        i = end + close.size();
      }
      out.append(in.substr(std::min(i, in.size())));
      return out;
    };
    // Comments go first because they may hold a ">": in "<!-- a > b -->x" the tag pass would stop
    // at that character and leave " b -->x" behind.
    std::string no_tags = strip(strip(s, "<!--", "-->"), "<", ">");
    std::string joined;
    // Splitting at runs of whitespace and joining with single spaces also closes the gaps that
    // removed tags leave.
    for (auto& w : split_text(no_tags, Value::none(), -1)) {
      if (!joined.empty()) joined += ' ';
      joined += *w.as_string();
    }
    // References are resolved last, so "&lt;b&gt;" comes out as the text "<b>" and isn't stripped
    // as a tag. The result can therefore hold "<" again and must stay a plain string.
    return Value::from_string(unescape_html(joined));
  };
  t["wordcount"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    std::string s = v.to_string();
    std::int64_t n = 0;
    bool in_word = false;
    for (unsigned char c : s) {
      bool w = is_word_byte(c);
      // A word is counted where it starts, that is when a word byte follows something else.
      // "don't" counts as two, because the apostrophe isn't a word byte.
      if (w && !in_word) ++n;
      in_word = w;
    }
    return Value::from_i64(n);
  };
  t["wordwrap"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("wordwrap", args, {"width", "break_long_words", "wrapstring", "break_on_hyphens"});
    if (!p) return std::unexpected(p.error());
    auto width = p->integer(0, 79);
    if (!width) return std::unexpected(width.error());
    std::string wrap = p->text(2, "\n");
    // As Python's textwrap, which rejects a width below one.
    if (*width <= 0)
      return fail(ErrorKind::invalid_operation, fmt::format("invalid width {} (must be > 0)", *width));
    std::string s = v.to_string();
    JINJA_CHECK(st.spend(work_cost(s.size())));
    // `wrapper` keeps a reference to this text, so it must stay alive and unchanged through the
    // loop below.
    std::u32string text = to_code_points(s);
    TextWrap wrapper(text, static_cast<std::size_t>(*width), p->flag(1, true), p->flag(3, true));
    std::string out;
    bool first = true;
    // Each source line is wrapped on its own, so line breaks already in the text are kept.
    for (auto [begin, end] : python_lines(text)) {
      auto lines = wrapper.wrap(begin, end);
      // An empty source line, or one of whitespace alone, yields no wrapped line; an empty one is
      // put in its place so that blank lines between paragraphs survive.
      if (lines.empty()) lines.emplace_back();
      for (auto& line : lines) {
        // A wrapstring is written between lines: its size is paid for as the lines are joined.
        JINJA_CHECK(st.produce(wrap.size() + line.size() * 4, out.size()));
        // A flag is needed because `out` can still be empty after the first line: for "\na" the
        // separator has to follow an empty line.
        if (!first) out += wrap;
        first = false;
        append_code_points(out, line);
      }
    }
    return Value::from_string(std::move(out));
  };
  t["urlencode"] = [](State&, const Value& v, const Args&) -> Result<Value> {
    if (auto* m = v.as_map()) {
      std::string out;
      for (auto& [k, val] : *m) {
        // Each pair writes at least its "=", so `out` is empty only before the first one.
        if (!out.empty()) out += '&';
        out += url_quote_plus(k.to_string()) + "=" + url_quote_plus(val.to_string());
      }
      return Value::from_string(out);
    }
    if (auto* l = v.as_list()) {
      std::string out;
      for (auto& pair : *l) {
        if (!out.empty()) out += '&';
        // A list is read as pairs, by position 0 and 1 of each element. Key and value are quoted
        // in the query form, so "a b" and 1 give "a+b=1" and a "/" is escaped.
        out += url_quote_plus(pair.get_item(Value::from_i64(0)).to_string()) + "=" +
               url_quote_plus(pair.get_item(Value::from_i64(1)).to_string());
      }
      return Value::from_string(out);
    }
    // Plain text is treated as a path: "/" stays as it is and a space becomes %20 instead of "+".
    return Value::from_string(url_quote(v.to_string(), "/"));
  };
  t["urlize"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("urlize", args, {"trim_url_limit", "nofollow", "target", "rel", "extra_schemes"});
    if (!p) return std::unexpected(p.error());
    UrlizeOptions o;
    if (p->get(0)) {
      auto limit = p->integer(0, 0);
      if (!limit) return std::unexpected(limit.error());
      o.trim_limit = *limit;
    }
    // The rel words given, "nofollow" when asked and "noopener" always, once each and sorted.
    std::vector<std::string> rel;
    if (p->get(3)) {
      for (auto& w : split_text(p->get(3)->to_string(), Value::none(), -1)) rel.push_back(*w.as_string());
    }
    if (p->flag(1)) rel.emplace_back("nofollow");
    rel.emplace_back("noopener");
    // std::unique removes only neighbouring duplicates, so the words must be sorted first. A rel
    // of "nofollow me" with the nofollow flag set ends as "me nofollow noopener".
    std::sort(rel.begin(), rel.end());
    rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
    std::string joined;
    for (auto& w : rel) joined += (joined.empty() ? "" : " ") + w;
    // The rel words and the target come from the template and end up inside attributes, so both
    // are escaped here.
    append_escaped(o.rel, joined);
    if (p->get(2)) append_escaped(o.target, p->get(2)->to_string());
    if (auto* schemes = p->get(4)) {
      std::vector<Value> items;
      if (auto* l = schemes->as_list()) {
        items = *l;
      } else if (auto* s = schemes->as_string()) {
        // A plain string is taken apart into its characters, as Python does when it iterates one,
        // and each must then pass as a scheme prefix by itself.
        for (auto c : split_code_points(*s)) items.push_back(Value::from_string(c));
      } else {
        return fail(ErrorKind::invalid_operation,
                    fmt::format("'{}' object is not iterable", python_type(*schemes)));
      }
      for (auto& scheme : items) {
        std::string text = scheme.to_string();
        if (!valid_scheme_prefix(text))
          return fail(ErrorKind::invalid_operation,
                      fmt::format("{} is not a valid URI scheme prefix.", python_quote(text)));
        o.extra_schemes.push_back(std::move(text));
      }
    }
    // The text is escaped before the links are put in; afterwards the tags that urlize adds would
    // be escaped along with it.
    std::string text = escape_value(v).to_string();
    // At most: each word a link of twice its text, the scheme, the tags and the attributes; an address
    // has four characters or more.
    std::uint64_t attrs = o.rel.size() + o.target.size() + 48;
    // With 40 bytes of text, a rel of 8 bytes and no target, attrs is 56 and the bound is 40 * 3 +
    // 11 * 56 = 736.
    JINJA_CHECK(st.produce(text.size() * 3 + (text.size() / 4 + 1) * attrs));
    return rendered(st, urlize(text, o));
  };
  t["xmlattr"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    auto p = Params::bind("xmlattr", args, {"autospace"});
    if (!p) return std::unexpected(p.error());
    auto* m = v.as_map();
    if (!m) return fail(ErrorKind::invalid_operation, "xmlattr needs a mapping");
    std::string out;
    for (auto& [k, val] : *m) {
      // None and undefined leave the attribute out altogether, so a template can switch one off by
      // its value. An empty string still writes name="".
      if (val.is_none() || val.is_undefined()) continue;
      std::string key = k.to_string();
      // Each of these characters could end the name and let the rest of the key be read as further
      // markup. Escaping doesn't change a space, "/" or "=", so such a key is refused.
      if (key.find_first_of(" /<>=\t\n\f") != std::string::npos) {
        return fail(ErrorKind::invalid_operation,
                    fmt::format("Invalid character in attribute name: {}", k.repr()));
      }
      if (!out.empty()) out += ' ';
      std::string escaped_key, escaped_val;
      append_escaped(escaped_key, key);
      append_escaped(escaped_val, val.to_string());
      out += escaped_key + "=\"" + escaped_val + "\"";
    }
    // The leading space lets the result follow a tag name directly: {"class": "a", "id": none}
    // gives ` class="a"`. When no attribute was written no space is added either.
    if (p->flag(0, true) && !out.empty()) out = " " + out;
    return rendered(st, std::move(out));
  };
  t["tojson"] = [](State& st, const Value& v, const Args& args) -> Result<Value> {
    // The printed size of the value is charged before any JSON is built; write_json adds only the
    // cost of its line breaks and indention.
    if (auto r = st.produce(printed_size(v)); !r) return std::unexpected(r.error());
    auto p = Params::bind("tojson", args, {"indent"});
    if (!p) return std::unexpected(p.error());
    auto indent = p->integer(0, -1);
    if (!indent) return std::unexpected(indent.error());
    std::string out;
    // Without an argument the indent is -1, the compact form; a negative number given by the
    // template has the same effect.
    JINJA_CHECK(write_json(st, out, v, p->get(0) ? *indent : -1, 0));
    // Marked as safe so that autoescaping doesn't turn the quotes of the JSON into entities;
    // write_json has already replaced the characters that matter in HTML text.
    return Value::from_safe_string(out);
  };
}

}  // namespace jinja::internal
