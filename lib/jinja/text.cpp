// UTF-8 code points and Python's way of printing floats and strings.
#include "jinja/internal/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>
#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jinja::internal {

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t code_point_offset(std::string_view s, std::size_t n) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) return i;
  }
  return s.size();
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out += decode_utf8(s, i);
  return out;
}

void append_code_points(std::string& out, std::u32string_view cps) {
  for (char32_t c : cps) append_utf8(out, c);
}

bool is_space_cp(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t space_at(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return is_space_cp(c) ? 1 : 0;
  std::size_t j = i;
  return is_space_cp(decode_utf8(s, j)) ? j - i : 0;
}

std::size_t space_before(std::string_view s, std::size_t end) {
  unsigned char c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return is_space_cp(c) ? 1 : 0;
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t j = start;
  return is_space_cp(decode_utf8(s, j)) && j == end ? end - start : 0;
}

std::size_t code_point_size(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
  return j - i;
}

std::string_view strip_text(std::string_view s, const std::string* chars, bool left, bool right) {
  // A code point is one of `chars` when its whole encoding is found there: UTF-8 never matches part-way.
  auto lead = [&](std::size_t i) -> std::size_t {
    if (!chars) return space_at(s, i);
    std::size_t n = code_point_size(s, i);
    return chars->find(s.substr(i, n)) != std::string::npos ? n : 0;
  };
  auto trail = [&](std::size_t end) -> std::size_t {
    if (!chars) return space_before(s, end);
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return chars->find(s.substr(start, end - start)) != std::string::npos ? end - start : 0;
  };
  std::size_t a = 0, b = s.size();
  if (left) {
    while (a < b) {
      std::size_t n = lead(a);
      if (!n) break;
      a += n;
    }
  }
  if (right) {
    while (b > a) {
      std::size_t n = trail(b);
      if (!n) break;
      b -= n;
    }
  }
  return s.substr(a, b - a);
}

char32_t decode_utf8(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cp = c & (extra == 3 ? 0x07 : extra == 2 ? 0x0F : 0x1F);
  for (std::size_t k = 0; k < extra && i < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::vector<std::string_view> split_code_points(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

double ten_to(int n) {
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return powers[n];
}

std::optional<double> scaled_round(double x, int n) {
  if (n < 1 || n > 22 || (x != 0 && !(std::fabs(x) >= 0x1p-900))) return std::nullopt;
  double p = ten_to(n);
  double y = x * p;
  if (!(std::fabs(y) < 0x1p52)) return std::nullopt;
  double error = std::fma(x, p, -y);
  double q = std::nearbyint(y);
  double d = y - q;
  // A product that looks like a tie is past it or short of it by its error.
  if (d == 0.5 && error > 0) q += 1;
  if (d == -0.5 && error < 0) q -= 1;
  return q;
}

std::string python_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  // Where Python prints positional digits, the shortest fixed form that reads back is what it prints,
  // with ".0" after a whole number.
  if (double a = std::fabs(d); a >= 1e-4 && a < 1e16) {
    auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string out(buf, fixed.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is like "-1.2345e+02": split into sign, digits and exponent.
  bool neg = sci[0] == '-';
  std::string body = neg ? sci.substr(1) : sci;
  auto e = body.find('e');
  int exp = std::atoi(body.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (body[i] != '.') digits += body[i];
  }
  std::string out;
  if (neg) out.push_back('-');
  if (exp < -4 || exp >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.append(fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', std::abs(exp)));
    return out;
  }
  if (exp < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits);
  } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0');
    out.append(".0");
  } else {
    std::size_t point = static_cast<std::size_t>(exp) + 1;
    out.append(digits, 0, point);
    out.push_back('.');
    out.append(digits, point, std::string::npos);
  }
  return out;
}

bool is_printable_cp(char32_t c) {
  if (c == ' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

std::string python_quote(std::string_view s) {
  char q = (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) ? '"' : '\'';
  std::string out(1, q);
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Code points Python doesn't print are escaped by their size: \x.., \u...., \U.........
      std::size_t start = i;
      char32_t cp = decode_utf8(s, i);
      if (is_printable_cp(cp)) {
        out.append(s.substr(start, i - start));
      } else if (cp < 0x100) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
      } else if (cp < 0x10000) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
      } else {
        out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
      }
      --i;
      continue;
    }
    switch (c) {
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
      default:
        if (c == q) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += q;
  return out;
}

namespace {

// What each byte becomes when escaped; empty for the bytes that stay.
constexpr std::array<std::string_view, 256> escapes = [] {
  std::array<std::string_view, 256> t{};
  t['&'] = "&amp;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&#34;";
  t['\''] = "&#39;";
  return t;
}();

#if defined(__SSE2__)
// Which of the sixteen bytes at `p` need escaping, one bit each.
inline unsigned special_bits(const char* p) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')), _mm_cmpeq_epi8(block, _mm_set1_epi8('<'))),
      _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')), _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))),
          _mm_cmpeq_epi8(block, _mm_set1_epi8('\''))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The offset of the first byte at or after `i` that needs escaping, or s.size().
inline std::size_t next_special(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  if (s.size() >= 16) {
    for (; i + 16 <= s.size(); i += 16) {
      if (unsigned bits = special_bits(s.data() + i))
        return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
    if (i >= s.size()) return s.size();
    // The rest in the last sixteen bytes, those before `i` shifted out.
    std::size_t last = s.size() - 16;
    unsigned bits = special_bits(s.data() + last) >> (i - last);
    return bits ? i + static_cast<std::size_t>(__builtin_ctz(bits)) : s.size();
  }
#endif
  for (; i < s.size(); ++i) {
    if (!escapes[static_cast<unsigned char>(s[i])].empty()) return i;
  }
  return s.size();
}

// Writes `s` escaped from `at`, the first byte to escape being s[first]; gives the end.
char* write_escaped(char* at, std::string_view s, std::size_t first) {
  std::size_t start = 0;
  for (std::size_t i = first; i < s.size(); i = next_special(s, i + 1)) {
    std::memcpy(at, s.data() + start, i - start);
    at += i - start;
    auto rep = escapes[static_cast<unsigned char>(s[i])];
    std::memcpy(at, rep.data(), rep.size());
    at += rep.size();
    start = i + 1;
  }
  std::memcpy(at, s.data() + start, s.size() - start);
  return at + (s.size() - start);
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  // Most text has nothing to escape: one scan finds that, and it is copied at once.
  std::size_t first = next_special(s, 0);
  if (first == s.size()) {
    out.append(s);
    return;
  }
  std::size_t old = out.size();
  // A short text is written in one pass into room for the most it can grow to (five bytes for one), then
  // cut to what it took. A long one's escaped size is counted first, so that no room is held beyond it.
  std::size_t size = s.size() * 5;
  if (s.size() > 4096) {
    size = s.size();
    for (std::size_t i = first; i < s.size(); i = next_special(s, i + 1))
      size += escapes[static_cast<unsigned char>(s[i])].size() - 1;
  }
  out.resize_and_overwrite(old + size, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(write_escaped(data + old, s, first) - data);
  });
}

}  // namespace jinja::internal
