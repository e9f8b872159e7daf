// Case mapping and character classes as Python's str has them: full Unicode mappings (ß → SS, ŉ → ʼN) from
// ICU, Greek's final sigma by Python's own rule, and a fast path for ASCII text.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

enum class Map { upper, lower, title, fold };

bool ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The full mapping of one code point, appended to `out`.
void map_cp(std::string& out, char32_t c, Map m) {
  if (c < 0x80) {
    char a = static_cast<char>(c);
    if (m == Map::upper || m == Map::title) a = (a >= 'a' && a <= 'z') ? static_cast<char>(a - 0x20) : a;
    if (m == Map::lower || m == Map::fold) a = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 0x20) : a;
    out += a;
    return;
  }
  icu::UnicodeString u(static_cast<UChar32>(c));
  switch (m) {
    case Map::upper:
      u.toUpper(icu::Locale::getRoot());
      break;
    case Map::lower:
      u.toLower(icu::Locale::getRoot());
      break;
    case Map::title:
      u.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
      break;
    case Map::fold:
      u.foldCase(U_FOLD_CASE_DEFAULT);
      break;
  }
  u.toUTF8String(out);
}

bool case_ignorable(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE); }

// Python's lower() of the capital sigma at cps[i]: final (ς) after a cased letter and not before one,
// case-ignorable characters skipped on both sides.
char32_t lower_sigma(const std::u32string& cps, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && case_ignorable(cps[j - 1])) --j;
  if (j == 0 || !is_cased(cps[j - 1])) return 0x3C3;
  std::size_t k = i + 1;
  while (k < cps.size() && case_ignorable(cps[k])) ++k;
  return k == cps.size() || !is_cased(cps[k]) ? 0x3C2 : 0x3C3;
}

// Lower case of cps[i] within its text.
void lower_at(std::string& out, const std::u32string& cps, std::size_t i) {
  if (cps[i] == 0x3A3) {
    append_utf8(out, lower_sigma(cps, i));
  } else {
    map_cp(out, cps[i], Map::lower);
  }
}

std::string map_text(std::string_view s, Map m) {
  std::string out;
  out.reserve(s.size());
  if (ascii(s)) {
    for (char c : s) map_cp(out, static_cast<unsigned char>(c), m);
    return out;
  }
  std::u32string cps = to_code_points(s);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (m == Map::lower) {
      lower_at(out, cps, i);
    } else {
      map_cp(out, cps[i], m);
    }
  }
  return out;
}

}  // namespace

bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}

bool is_upper_cp(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lower_cp(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_word_cp(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '_';
  auto u = static_cast<UChar32>(c);
  return u_isalpha(u) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_decimal_cp(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

std::string upper_text(std::string_view s) { return map_text(s, Map::upper); }
std::string lower_text(std::string_view s) { return map_text(s, Map::lower); }
std::string casefold_text(std::string_view s) { return map_text(s, Map::fold); }

std::string capitalize_text(std::string_view s) {
  // Python 3.8 on: the first character in title case, the rest lower.
  std::u32string cps = to_code_points(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (i == 0) {
      map_cp(out, cps[i], Map::title);
    } else {
      lower_at(out, cps, i);
    }
  }
  return out;
}

std::string title_text(std::string_view s) {
  // str.title(): title case after an uncased character, lower case after a cased one.
  std::u32string cps = to_code_points(s);
  std::string out;
  out.reserve(s.size());
  bool after_cased = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (after_cased) {
      lower_at(out, cps, i);
    } else {
      map_cp(out, cps[i], Map::title);
    }
    after_cased = is_cased(cps[i]);
  }
  return out;
}

std::string title_words(std::string_view s, bool (*is_break)(char32_t)) {
  // Jinja's title filter: each word's first character upper() and the rest of the word lower().
  std::u32string cps = to_code_points(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size();) {
    if (is_break(cps[i])) {
      append_utf8(out, cps[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < cps.size() && !is_break(cps[end])) ++end;
    map_cp(out, cps[i], Map::upper);
    std::u32string rest = cps.substr(i + 1, end - i - 1);
    for (std::size_t k = 0; k < rest.size(); ++k) lower_at(out, rest, k);
    i = end;
  }
  return out;
}

std::string swapcase_text(std::string_view s) {
  std::u32string cps = to_code_points(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (is_upper_cp(cps[i])) {
      lower_at(out, cps, i);
    } else if (is_lower_cp(cps[i])) {
      map_cp(out, cps[i], Map::upper);
    } else {
      append_utf8(out, cps[i]);
    }
  }
  return out;
}

}  // namespace jinja::internal
