// Finds the root element's start tag past the prolog (declarations, comments, processing instructions)
// and rewrites only its own width and height attributes.
#include "htmldraw/paint/svg_root_size.h"

#include <string_view>

namespace htmldraw::paint {
namespace {

// Scans the text once for the root's start tag, then copies that tag piece by piece into a new
// string, swapping percentage sizes on the way. The two steps share byte offsets into the same
// text, so what lies before and after the tag is carried over unchanged. A missing or unclosed
// tag, like a tag with nothing to change, gives nullopt and no new document.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the root element's start tag begins and ends (just past its '>'), or nothing.
std::optional<std::pair<std::size_t, std::size_t>> root_tag(std::string_view text) {
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    std::string_view close = ">";
    if (rest.starts_with("<!--")) {
      close = "-->";
    } else if (rest.starts_with("<?")) {
      close = "?>";
    } else if (!rest.starts_with("<!")) {
      // Quoted values may hold '>'.
      char quote = 0;
      for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          return std::pair{at, i + 1};
        }
      }
      return std::nullopt;
    }
    const std::size_t end = text.find(close, at);
    if (end == std::string_view::npos) return std::nullopt;
    // Going on past the whole construct keeps a '<' inside it from being taken for the root, as in
    // `<!-- <svg> -->`.
    at = end + close.size();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> with_full_size_root(std::span<const std::uint8_t> svg) {
  const std::string_view text(reinterpret_cast<const char*>(svg.data()), svg.size());
  const auto tag = root_tag(text);
  if (!tag) return std::nullopt;
  std::string out(text.substr(0, tag->first));
  bool changed = false;
  std::size_t i = tag->first;
  const std::size_t end = tag->second;
  while (i < end) {
    // An attribute: its name after a space, then '=', then a quoted value.
    if (!is_space(text[i])) {
      // The '<', the tag's name and whatever follows a closing quote directly are copied byte by
      // byte until a space comes up.
      out += text[i++];
      continue;
    }
    // `i` stays on the first space while the other indices run ahead, so each copy from `i` keeps
    // the original spacing.
    std::size_t name = i;
    while (name < end && is_space(text[name])) ++name;
    std::size_t name_end = name;
    while (name_end < end && !is_space(text[name_end]) && text[name_end] != '=' && text[name_end] != '>' &&
           text[name_end] != '/')
      ++name_end;
    std::size_t eq = name_end;
    while (eq < end && is_space(text[eq])) ++eq;
    if (eq >= end || text[eq] != '=') {
      out += text.substr(i, name_end - i);
      i = name_end;
      // The tag ends in '>', which stops the skipping of spaces, so text[i] still lies inside the
      // tag here.
      if (i == name) out += text[i++];  // a '>' or '/'
      continue;
    }
    std::size_t open = eq + 1;
    while (open < end && is_space(text[open])) ++open;
    // An unquoted value is left as it stands: the text up to it is copied here, its own bytes by
    // the next rounds.
    if (open >= end || (text[open] != '"' && text[open] != '\'')) {
      out += text.substr(i, open - i);
      i = open;
      continue;
    }
    const std::size_t close = text.find(text[open], open + 1);
    // A quote that closes only beyond the tag gives up the whole rewrite, as copying up to it
    // would run past `end`.
    if (close == std::string_view::npos || close >= end) return std::nullopt;
    const std::string_view key = text.substr(name, name_end - name);
    std::string_view value = text.substr(open + 1, close - open - 1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    out += text.substr(i, open + 1 - i);
    // Names match exactly, case included. width="50%" becomes width="100%", height="200" stays,
    // and a value that is 100% already doesn't count as a change.
    if ((key == "width" || key == "height") && value.ends_with('%') && value != "100%") {
      out += "100%";
      changed = true;
    } else {
      out += text.substr(open + 1, close - open - 1);
    }
    out += text[close];
    i = close + 1;
  }
  if (!changed) return std::nullopt;
  out += text.substr(end);
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace htmldraw::paint
