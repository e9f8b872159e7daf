// The side-effect-free methods of Python's str that the engine's core doesn't already give: searching with
// start and end, splitting from the right, partitioning, affixes, tabs, case swapping and folding, and the
// character-class tests, on code points as Python counts them.
#include <unicode/uchar.h>

#include <algorithm>

#include <fmt/core.h>

#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

// Tests the high bit of each byte, so an empty string counts as ASCII, which is also what isascii
// must answer for it.
bool is_ascii_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// A string with its code point count, turning code point positions into byte offsets and back.
struct Text {
  // Only a view: the string handed to the constructor must outlive this object.
  std::string_view s;
  // When true, byte offsets and code point positions are the same number, so both conversions
  // below skip walking the text.
  bool ascii;
  std::int64_t length;  // in code points
  explicit Text(std::string_view text)
      : s(text),
        ascii(is_ascii_text(text)),
        length(static_cast<std::int64_t>(ascii ? text.size() : count_code_points(text))) {}
  // Expects a position from 0 to length. In "éa", position 1 becomes byte 2, because é takes two
  // bytes.
  std::size_t byte(std::int64_t cp) const {
    return ascii ? static_cast<std::size_t>(cp) : code_point_offset(s, static_cast<std::size_t>(cp));
  }
  // The byte offset must fall on a character boundary, since the prefix before it is what gets
  // counted.
  std::int64_t cp(std::size_t byte) const {
    return static_cast<std::int64_t>(ascii ? byte : count_code_points(s.substr(0, byte)));
  }
};

// Python's slice adjustment of an optional start or end argument.
Result<std::int64_t> bound(const Value* v, std::int64_t dflt, std::int64_t length) {
  if (!v || v->is_none()) return dflt;
  auto i = v->as_i64();
  // The float test is separate because as_i64 may yield a number for a float, and a float is not
  // accepted as an index.
  if (!i || v->kind() == Value::Kind::f64) {
    // An unsigned value that doesn't fit in i64 is past the end of the text, so it clamps to the
    // length.
    if (v->kind() == Value::Kind::u64) return length;
    return fail(ErrorKind::bad_conversion, "slice indices must be integers or None");
  }
  std::int64_t x = *i;
  // Negative positions count from the end and stop at 0: with length 5, -2 gives 3 and -9 gives 0.
  if (x < 0) x = std::max<std::int64_t>(0, x + length);
  return std::min(x, length);
}

Result<std::string> text_arg(const Value* v, std::string_view method) {
  if (!v) return fail(ErrorKind::missing_argument, fmt::format("{}() takes at least 1 argument", method));
  if (!v->is_string()) {
    return fail(ErrorKind::bad_conversion, fmt::format("must be str, not {}", python_type(*v)));
  }
  return *v->as_string();
}

// Collects pieces from right to left and reverses them at the end. While it runs, out.size() is
// the number of splits made, which is what maxsplit is compared with; a negative maxsplit means no
// limit.
std::vector<Value> rsplit_text(std::string_view s, const Value* sep, std::int64_t maxsplit) {
  std::vector<Value> out;
  // An undefined separator splits at white space and one whose text is empty splits nothing, as split does.
  if (!sep || sep->is_none() || sep->is_undefined()) {
    std::size_t i = s.size();
    while (i > 0) {
      // Drops the white space to the right of the next word, moving back by the byte width of each
      // space.
      while (i > 0) {
        std::size_t n = space_before(s, i);
        if (!n) break;
        i -= n;
      }
      // Only white space was left, so no empty piece is added and a blank string gives an empty
      // list.
      if (i == 0) break;
      // Tested after the trimming above, so the remainder loses its trailing white space: " a b c"
      // with maxsplit 1 gives " a b" and "c".
      if (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) == maxsplit) {
        // What is left keeps its leading whitespace, as Python's rsplit does.
        out.push_back(Value::from_string(s.substr(0, i)));
        break;
      }
      std::size_t j = i;
      while (j > 0 && !space_before(s, j)) {
        // Steps back one whole code point: continuation bytes have the form 10xxxxxx, and j must
        // land on a lead byte before the next space test and before the cut.
        --j;
        while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
      }
      out.push_back(Value::from_string(s.substr(j, i - j)));
      i = j;
    }
  } else {
    std::string d = sep->to_string();
    if (d.empty()) return {Value::from_string(s)};
    std::size_t end = s.size();
    while (true) {
      // The second argument of rfind is the last allowed start, so a match can't reach past end.
      // The size test keeps the unsigned subtraction from wrapping. For "a,b,c", end goes 5, 3, 1
      // and the pieces come out as "c", "b", "a".
      std::size_t p = end >= d.size() ? s.rfind(d, end - d.size()) : std::string_view::npos;
      if (p == std::string_view::npos ||
          (maxsplit >= 0 && static_cast<std::int64_t>(out.size()) == maxsplit)) {
        out.push_back(Value::from_string(s.substr(0, end)));
        break;
      }
      out.push_back(Value::from_string(s.substr(p + d.size(), end - p - d.size())));
      end = p;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool all_cps(std::string_view s, bool (*test)(char32_t)) {
  // Python's class tests are false for an empty string; callers that need true must handle it
  // before calling.
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();)
    if (!test(decode_utf8(s, i))) return false;
  return true;
}

bool is_alpha_cp(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
// Wider than decimal: a superscript two counts as a digit, but a fraction such as ½ is only
// numeric.
bool is_digit_cp(char32_t c) {
  auto t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}
bool is_numeric_cp(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_alnum_cp(char32_t c) { return is_alpha_cp(c) || is_numeric_cp(c); }
// Title case is a third case beside upper and lower, held by single characters such as ǅ.
bool is_title_cp(char32_t c) { return u_istitle(static_cast<UChar32>(c)); }

}  // namespace

// Has three outcomes: nullopt when the name is not handled here, an error when the call fails,
// otherwise the value.
std::optional<Result<Value>> call_str_method(State& st, const std::string& self, std::string_view name,
                                             const Args& args) {
  auto arg = [&](std::size_t i) -> const Value* {
    return i < args.positional.size() ? &args.positional[i] : nullptr;
  };
  auto str = [](std::string_view s) { return Value::from_string(s); };
  if (name == "find" || name == "rfind" || name == "index" || name == "rindex" || name == "count" ||
      name == "startswith" || name == "endswith") {
    // The cost is charged before Text scans the string.
    JINJA_CHECK(st.spend(work_cost(self.size())));
    Text t(self);
    auto start = bound(arg(1), 0, t.length);
    if (!start) return std::unexpected(start.error());
    auto end = bound(arg(2), t.length, t.length);
    if (!end) return std::unexpected(end.error());
    if (!arg(0))
      return fail(ErrorKind::missing_argument, fmt::format("{}() takes at least 1 argument", name));
    if (name == "startswith" || name == "endswith") {
      // A reversed range matches nothing, not even an empty affix, and it would make the length
      // below wrap.
      if (*start > *end) return Value::from_bool(false);
      std::string_view part = t.s.substr(t.byte(*start), t.byte(*end) - t.byte(*start));
      // A list means several alternatives, and one match is enough; an empty list gives false.
      std::vector<Value> options = arg(0)->is_list() ? *arg(0)->as_list() : std::vector<Value>{*arg(0)};
      for (auto& o : options) {
        std::string p = o.to_string();
        if (name == "startswith" ? part.starts_with(p) : part.ends_with(p)) return Value::from_bool(true);
      }
      return Value::from_bool(false);
    }
    auto sub = text_arg(arg(0), name);
    if (!sub) return std::unexpected(sub.error());
    bool from_right = name[0] == 'r';
    if (*start > *end) {
      if (name == "count") return Value::from_i64(0);
      // Of the names that get this far, only index and rindex end in x; they fail where find and
      // rfind return -1.
      if (name[name.size() - 1] == 'x') return fail(ErrorKind::invalid_operation, "substring not found");
      return Value::from_i64(-1);
    }
    std::size_t a = t.byte(*start), b = t.byte(*end);
    std::string_view part = t.s.substr(a, b - a);
    if (name == "count") {
      // An empty needle matches at each gap between code points, so "abc" gives 3 - 0 + 1 = 4. The
      // loop below would never advance on it.
      if (sub->empty()) return Value::from_i64(*end - *start + 1);
      std::int64_t n = 0;
      // Resumes after the whole match, so matches don't overlap: "aa" occurs twice in "aaaa".
      for (std::size_t p = part.find(*sub); p != std::string_view::npos; p = part.find(*sub, p + sub->size()))
        ++n;
      return Value::from_i64(n);
    }
    std::size_t p = from_right ? part.rfind(*sub) : part.find(*sub);
    if (p == std::string_view::npos) {
      if (name == "index" || name == "rindex")
        return fail(ErrorKind::invalid_operation, "substring not found");
      return Value::from_i64(-1);
    }
    // The result is relative to the whole string, not the slice. For "éab".find("b", 1), a is 2
    // and p is 1, and byte 3 is code point 2.
    return Value::from_i64(t.cp(a + p));
  }
  if (name == "rsplit") {
    const Value* sep = arg(0);
    const Value* max = arg(1);
    // Keywords are read after the positional arguments and replace them.
    for (auto& [k, v] : args.keyword) {
      if (k == "sep") sep = &v;
      if (k == "maxsplit") max = &v;
    }
    if (sep && sep->is_string() && sep->as_string()->empty())
      return fail(ErrorKind::invalid_operation, "empty separator");
    JINJA_CHECK(st.spend(work_cost(self.size())));
    // A maxsplit that isn't an integer falls back to -1, no limit.
    return Value::list(rsplit_text(self, sep, max ? max->as_i64().value_or(-1) : -1));
  }
  if (name == "partition" || name == "rpartition") {
    auto sep = text_arg(arg(0), name);
    if (!sep) return std::unexpected(sep.error());
    if (sep->empty()) return fail(ErrorKind::invalid_operation, "empty separator");
    // Cuts at the first or the last separator: "a.b.c" gives "a", ".", "b.c" or "a.b", ".", "c".
    std::size_t p = name == "partition" ? self.find(*sep) : self.rfind(*sep);
    if (p == std::string::npos) {
      // Without a match the whole string goes first for partition and last for rpartition.
      return name == "partition" ? Value::tuple({str(self), str(""), str("")})
                                 : Value::tuple({str(""), str(""), str(self)});
    }
    return Value::tuple({str(std::string_view(self).substr(0, p)), str(*sep),
                         str(std::string_view(self).substr(p + sep->size()))});
  }
  if (name == "removeprefix" || name == "removesuffix") {
    auto affix = text_arg(arg(0), name);
    if (!affix) return std::unexpected(affix.error());
    std::string_view s = self;
    // Removes at most one copy: taking the prefix "a" from "aab" leaves "ab".
    if (name == "removeprefix" && s.starts_with(*affix)) s.remove_prefix(affix->size());
    if (name == "removesuffix" && s.ends_with(*affix)) s.remove_suffix(affix->size());
    return str(s);
  }
  if (name == "expandtabs") {
    const Value* size = arg(0);
    for (auto& [k, v] : args.keyword) {
      if (k == "tabsize") size = &v;
    }
    std::int64_t tab = size ? size->as_i64().value_or(8) : 8;
    // Counted as the loop below reads them: a stray or overlong byte may decode as a tab.
    std::uint64_t tabs = 0;
    for (std::size_t i = 0; i < self.size();) tabs += decode_utf8(self, i) == '\t';
    // An upper bound, charged before the output is built: each tab adds at most tab spaces. For
    // "a\tb" at size 8 it is 3 + 8 = 11, while the result has 9 characters. A negative size counts
    // as 0 so that the cast can't turn it into a huge number.
    JINJA_CHECK(st.produce(size_plus(
        self.size(), size_times(tabs, static_cast<std::uint64_t>(std::max<std::int64_t>(tab, 0))))));
    std::string out;
    std::int64_t column = 0;
    for (std::size_t i = 0; i < self.size();) {
      std::size_t at = i;
      char32_t c = decode_utf8(self, i);
      if (c == '\t') {
        // With a size of zero or less, tabs are simply dropped.
        if (tab > 0) {
          // Fills up to the next stop, from 1 to tab spaces: column 3 at size 8 gets 5, column 8
          // gets a full 8.
          std::int64_t n = tab - column % tab;
          out.append(static_cast<std::size_t>(n), ' ');
          column += n;
        }
      } else {
        // Copies the source bytes instead of encoding c again, so the text passes through
        // unchanged.
        out.append(self, at, i - at);
        column = (c == '\n' || c == '\r') ? 0 : column + 1;
      }
    }
    return Value::from_string(std::move(out));
  }
  if (name == "swapcase") return Value::from_string(swapcase_text(self));
  if (name == "casefold") return Value::from_string(casefold_text(self));
  if (name == "isascii") return Value::from_bool(is_ascii_text(self));
  if (name == "isalpha") return Value::from_bool(all_cps(self, is_alpha_cp));
  if (name == "isalnum") return Value::from_bool(all_cps(self, is_alnum_cp));
  if (name == "isdecimal") return Value::from_bool(all_cps(self, is_decimal_cp));
  if (name == "isdigit") return Value::from_bool(all_cps(self, is_digit_cp));
  if (name == "isnumeric") return Value::from_bool(all_cps(self, is_numeric_cp));
  if (name == "isspace") return Value::from_bool(all_cps(self, is_space_cp));
  // An empty string is printable in Python, while all_cps would say false.
  if (name == "isprintable")
    return self.empty() ? Value::from_bool(true) : Value::from_bool(all_cps(self, is_printable_cp));
  if (name == "isidentifier") {
    std::u32string cps = to_code_points(self);
    // The underscore is tested by itself because XID_Start doesn't include it; XID_Continue does,
    // so later positions need no such case.
    bool ok =
        !cps.empty() && (cps[0] == '_' || u_hasBinaryProperty(static_cast<UChar32>(cps[0]), UCHAR_XID_START));
    for (std::size_t i = 1; ok && i < cps.size(); ++i)
      ok = u_hasBinaryProperty(static_cast<UChar32>(cps[i]), UCHAR_XID_CONTINUE);
    return Value::from_bool(ok);
  }
  if (name == "isupper" || name == "islower" || name == "istitle") {
    // cased records that a letter with case was seen, so "123" fails all three tests. after_cased
    // is used by istitle alone.
    bool cased = false, ok = true, after_cased = false;
    for (std::size_t i = 0; ok && i < self.size();) {
      char32_t c = decode_utf8(self, i);
      bool up = is_upper_cp(c) || is_title_cp(c), low = is_lower_cp(c);
      if (name == "isupper") {
        ok = !(is_lower_cp(c) || is_title_cp(c));
        cased |= is_upper_cp(c);
      } else if (name == "islower") {
        ok = !up;
        cased |= low;
      } else {
        // A capital may only open a run of cased letters and a lower case letter may only continue
        // one. "It's" fails: the apostrophe ends the run, so the s has nothing to follow.
        if (up) {
          ok = !after_cased;
          after_cased = cased = true;
        } else if (low) {
          ok = after_cased;
          after_cased = cased = true;
        } else {
          after_cased = false;
        }
      }
    }
    return Value::from_bool(ok && cased);
  }
  return std::nullopt;
}

}  // namespace jinja::internal
