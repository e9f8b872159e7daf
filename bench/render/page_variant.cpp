// Variants of a drawn page for the benchmarks: each number gives a page whose texts, class names and
// colours no earlier page had, so a frame of it is drawn from nothing.
#include "page_variant.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace kirova::bench {
namespace {

using Classes = std::set<std::string, std::less<>>;

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

std::string suffix(unsigned n) { return "-v" + std::to_string(n); }

// The index just past the tag that starts at `at` (its '>' outside quotes), or the page's end.
std::size_t tag_end(std::string_view page, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at + 1; i < page.size(); ++i) {
    char c = page[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return page.size();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name of the element a tag opens ("style"), lowercased; empty for a closing tag.
std::string tag_name(std::string_view tag) {
  std::size_t i = 1;
  std::size_t start = i;
  while (i < tag.size() && name_char(tag[i])) ++i;
  return lower(tag.substr(start, i - start));
}

// The attribute whose quoted value starts at `quote`: the name before its "=".
std::string attribute_name(std::string_view tag, std::size_t quote) {
  std::size_t i = quote;
  while (i > 0 && std::isspace(static_cast<unsigned char>(tag[i - 1]))) --i;
  if (i == 0 || tag[i - 1] != '=') return {};
  --i;
  while (i > 0 && std::isspace(static_cast<unsigned char>(tag[i - 1]))) --i;
  std::size_t end = i;
  while (i > 0 && (name_char(tag[i - 1]) || tag[i - 1] == ':')) --i;
  return lower(tag.substr(i, end - i));
}

// Calls `each(value, name)` for every quoted attribute value of a tag and keeps what it gives.
template <class Each>
std::string map_attributes(std::string_view tag, Each each) {
  std::string out;
  for (std::size_t i = 0; i < tag.size();) {
    char c = tag[i];
    if (c != '"' && c != '\'') {
      out += c;
      ++i;
      continue;
    }
    std::size_t close = tag.find(c, i + 1);
    if (close == std::string_view::npos) close = tag.size();
    out += c;
    out += each(tag.substr(i + 1, close - i - 1), attribute_name(tag, i));
    if (close < tag.size()) out += c;
    i = close + 1;
  }
  return out;
}

// Every class name the page's class attributes give.
Classes class_names(std::string_view page) {
  Classes names;
  for (std::size_t i = page.find('<'); i != std::string_view::npos; i = page.find('<', i + 1)) {
    std::size_t end = tag_end(page, i);
    map_attributes(page.substr(i, end - i), [&](std::string_view value, const std::string& name) {
      if (name != "class") return std::string();
      for (std::size_t at = 0; at < value.size();) {
        while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
        std::size_t start = at;
        while (at < value.size() && !std::isspace(static_cast<unsigned char>(value[at]))) ++at;
        if (at > start) names.emplace(value.substr(start, at - start));
      }
      return std::string();
    });
  }
  return names;
}

std::string suffixed_classes(std::string_view value, unsigned n) {
  std::string out;
  for (std::size_t at = 0; at < value.size();) {
    if (std::isspace(static_cast<unsigned char>(value[at]))) {
      out += value[at++];
      continue;
    }
    while (at < value.size() && !std::isspace(static_cast<unsigned char>(value[at]))) out += value[at++];
    out += suffix(n);
  }
  return out;
}

// The blue channel flipped by a mask no number leaves at zero.
unsigned blue(unsigned b, unsigned n) { return (b ^ (n % 255 + 1)) & 0xff; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" at `at`, written with another blue; false when it isn't one.
bool vary_hex(std::string_view text, std::size_t& at, unsigned n, std::string& out) {
  std::size_t end = at + 1;
  while (end < text.size() && hex_digit(text[end]) >= 0) ++end;
  std::size_t count = end - at - 1;
  if ((count != 3 && count != 4 && count != 6 && count != 8) || (end < text.size() && name_char(text[end])))
    return false;
  std::string digits;
  if (count <= 4) {
    for (std::size_t i = at + 1; i < end; ++i) digits.append(2, text[i]);
  } else {
    digits = text.substr(at + 1, count);
  }
  unsigned b = static_cast<unsigned>(hex_digit(digits[4]) * 16 + hex_digit(digits[5]));
  char two[3];
  std::snprintf(two, sizeof two, "%02x", blue(b, n));
  digits.replace(4, 2, two);
  out += '#';
  out += digits;
  at = end;
  return true;
}

// "rgb(" or "rgba(" at `at` with its third number, when a whole number, given another blue.
bool vary_rgb(std::string_view text, std::size_t& at, unsigned n, std::string& out) {
  std::string head = lower(text.substr(at, 5));
  std::size_t open = head.starts_with("rgba(") ? at + 5 : head.starts_with("rgb(") ? at + 4 : 0;
  if (!open || (at > 0 && name_char(text[at - 1]))) return false;
  std::size_t close = text.find(')', open);
  if (close == std::string_view::npos) return false;
  std::size_t i = open;
  for (int number = 0; i < close; ++number) {
    while (i < close && (text[i] == ' ' || text[i] == ',' || text[i] == '/')) ++i;
    std::size_t start = i;
    while (i < close && text[i] != ' ' && text[i] != ',' && text[i] != '/') ++i;
    if (number < 2) continue;
    std::string_view b = text.substr(start, i - start);
    if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    out += text.substr(at, start - at);
    out += std::to_string(blue(static_cast<unsigned>(std::stoi(std::string(b))), n));
    at = i;
    return true;
  }
  return false;
}

std::string vary_colours(std::string_view text, unsigned n) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '#' && vary_hex(text, at, n, out)) continue;
    if ((text[at] == 'r' || text[at] == 'R') && vary_rgb(text, at, n, out)) continue;
    out += text[at++];
  }
  return out;
}

// A style block: its class selectors suffixed and the colours of its declarations' values changed
// (only values: "#face" in a selector is an id, not a colour).
std::string vary_css(std::string_view css, unsigned n, const Classes& classes) {
  std::string out;
  std::size_t value_start = std::string_view::npos;  // inside a declaration's value since here
  auto flush_value = [&](std::size_t end) {
    out += vary_colours(css.substr(value_start, end - value_start), n);
    value_start = std::string_view::npos;
  };
  for (std::size_t at = 0; at < css.size();) {
    char c = css[at];
    if (value_start != std::string_view::npos) {
      if (c == ';' || c == '}' || c == '{') {
        flush_value(at);
      } else {
        ++at;
        continue;
      }
    }
    if (c == ':') {
      out += c;
      value_start = ++at;
      continue;
    }
    if (c == '.' && at + 1 < css.size() && !std::isdigit(static_cast<unsigned char>(css[at + 1]))) {
      std::size_t end = at + 1;
      while (end < css.size() && name_char(css[end])) ++end;
      std::string_view name = css.substr(at + 1, end - at - 1);
      if (classes.contains(name)) {
        out += '.';
        out += name;
        out += suffix(n);
        at = end;
        continue;
      }
    }
    out += c;
    ++at;
  }
  if (value_start != std::string_view::npos) flush_value(css.size());
  return out;
}

// A text between tags: letters and digits rotated, entities kept.
std::string vary_text(std::string_view text, unsigned n) {
  std::string out;
  out.reserve(text.size());
  unsigned position = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c == '&') {
      std::size_t semi = text.find(';', at);
      if (semi != std::string_view::npos && semi - at <= 10) {
        out += text.substr(at, semi - at + 1);
        at = semi;
        continue;
      }
    }
    unsigned shift = (n % 26 + (n / 26) * (position + 1)) % 26;
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>('a' + (c - 'a' + shift) % 26);
      ++position;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>('A' + (c - 'A' + shift) % 26);
      ++position;
    } else if (c >= '0' && c <= '9') {
      c = static_cast<char>('0' + (c - '0' + shift) % 10);
      ++position;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string page_variant(std::string_view page, unsigned n) {
  const Classes classes = class_names(page);
  std::string out;
  out.reserve(page.size() + page.size() / 8);
  for (std::size_t at = 0; at < page.size();) {
    if (page[at] != '<') {
      std::size_t next = std::min(page.find('<', at), page.size());
      out += vary_text(page.substr(at, next - at), n);
      at = next;
      continue;
    }
    if (page.substr(at).starts_with("<!--")) {
      std::size_t close = page.find("-->", at);
      std::size_t end = close == std::string_view::npos ? page.size() : close + 3;
      out += page.substr(at, end - at);
      at = end;
      continue;
    }
    std::size_t end = tag_end(page, at);
    std::string_view tag = page.substr(at, end - at);
    out += map_attributes(tag, [&](std::string_view value, const std::string& name) {
      if (name == "class") return suffixed_classes(value, n);
      if (name == "id" || name == "href" || name == "src" || name == "alt") return std::string(value);
      return vary_colours(value, n);
    });
    at = end;
    // The text of a style block is CSS, and a script's is kept as it is.
    const std::string name = tag_name(tag);
    if (name != "style" && name != "script") continue;
    std::size_t close = std::min(lower(page.substr(at)).find("</" + name), page.size() - at) + at;
    std::string_view raw = page.substr(at, close - at);
    out += name == "style" ? vary_css(raw, n, classes) : std::string(raw);
    at = close;
  }
  return out;
}

}  // namespace kirova::bench
