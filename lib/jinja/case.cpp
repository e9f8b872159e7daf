// Upper and lower case of text as Python's str does it, for the scripts the faces' fonts draw: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic (with Greek's final sigma and the German sharp s).
#include <cstdint>

#include "jinja/internal/state.h"
#include "jinja/internal/text.h"

namespace jinja::internal {
namespace {

// Latin Extended-A alternates upper and lower in pairs, the pairs starting on even or odd code points by
// stretch.
bool pair_upper_even(char32_t c) { return (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177); }
bool pair_upper_odd(char32_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }

}  // namespace

char32_t upper_cp(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (pair_upper_even(c)) return c & ~char32_t{1};
  if (pair_upper_odd(c)) return (c & 1) ? c : c - 1;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c & ~char32_t{1};
  return c;
}

char32_t lower_cp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c == 0x130) return 'i';
  if (pair_upper_even(c)) return c | 1;
  if (pair_upper_odd(c)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c | 1;
  return c;
}

bool is_cased(char32_t c) { return upper_cp(c) != c || lower_cp(c) != c; }

std::string upper_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = decode_utf8(s, i);
    if (c == 0xDF) {
      out += "SS";
    } else {
      append_utf8(out, upper_cp(c));
    }
  }
  return out;
}

std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char32_t prev = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = decode_utf8(s, i);
    char32_t low = lower_cp(c);
    if (c == 0x3A3) {
      // Final sigma: after a cased letter and not before one.
      std::size_t j = i;
      char32_t following = j < s.size() ? decode_utf8(s, j) : 0;
      if (is_cased(prev) && !is_cased(following)) low = 0x3C2;
    }
    append_utf8(out, low);
    prev = c;
  }
  return out;
}

std::string capitalize_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool first = true;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = decode_utf8(s, i);
    if (first) {
      if (c == 0xDF) {
        out += "Ss";
      } else {
        append_utf8(out, upper_cp(c));
      }
    } else {
      out += lower_text(s.substr(i - (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4)));
      return out;
    }
    first = false;
  }
  return out;
}

std::string title_words(std::string_view s, bool (*is_break)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  bool start = true;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = decode_utf8(s, i);
    if (is_break(c)) {
      append_utf8(out, c);
      start = true;
    } else if (start) {
      if (c == 0xDF) {
        out += "Ss";
      } else {
        append_utf8(out, upper_cp(c));
      }
      start = false;
    } else {
      append_utf8(out, lower_cp(c));
    }
  }
  return out;
}

}  // namespace jinja::internal
