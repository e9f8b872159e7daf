// Tag-level reading of HTML good enough to bound nesting: comments, raw-text elements, void
// elements and the commonest implied end tags are understood; everything else counts as nesting.
#include "htmldraw/dom/depth_limit.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace htmldraw::dom {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only ASCII letters are folded, so the result doesn't depend on a locale; the names in the tables
// below are all lower case and rely on this.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The implied end tags of the commonest lists, tables and paragraphs: an open element the new
// start tag closes, searched from the top of the stack down to the first boundary.
struct Implied {
  std::string_view start;
  std::initializer_list<std::string_view> closes;
  std::initializer_list<std::string_view> boundaries;
};

// A boundary keeps a nested structure apart from the outer one: with ul, li, ul open, a new li
// meets the inner ul first and leaves the outer li open. The rule for a has no boundary, so its
// search may run down the whole stack.
const Implied kImplied[] = {
    {"li", {"li"}, {"ul", "ol", "menu"}},
    {"dd", {"dd", "dt"}, {"dl"}},
    {"dt", {"dd", "dt"}, {"dl"}},
    {"tr", {"tr"}, {"table", "thead", "tbody", "tfoot"}},
    {"td", {"td", "th"}, {"tr", "table"}},
    {"th", {"td", "th"}, {"tr", "table"}},
    {"option", {"option"}, {"select", "datalist"}},
    {"a", {"a"}, {}},
};

// What a start tag of the name does to nesting; looked up once per tag, as every tag is read.
struct TagTraits {
  bool is_void = false;
  bool raw_text = false;
  bool block_start = false;  // closes an open p
  bool implies = false;      // starts a kImplied rule
};

// Builds the table on the first call and never destroys it; its keys view string literals, so they
// stay valid. The implies flags come from kImplied itself, so a rule added there is picked up
// here.
const TagTraits& traits_of(std::string_view name) {
  static const auto& table = *new std::unordered_map<std::string_view, TagTraits>([] {
    std::unordered_map<std::string_view, TagTraits> t;
    for (std::string_view n : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                               "param", "source", "track", "wbr", "keygen", "frame"})
      t[n].is_void = true;
    for (std::string_view n :
         {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"})
      t[n].raw_text = true;
    for (std::string_view n :
         {"p",       "div",    "ul",      "ol",      "li",       "dl",    "dd",         "dt",
          "h1",      "h2",     "h3",      "h4",      "h5",       "h6",    "table",      "section",
          "article", "header", "footer",  "nav",     "main",     "aside", "blockquote", "pre",
          "form",    "figure", "address", "details", "fieldset", "menu",  "hr"})
      t[n].block_start = true;
    for (const Implied& rule : kImplied) t[rule.start].implies = true;
    return t;
  }());
  static const TagTraits kNone;
  auto it = table.find(name);
  return it == table.end() ? kNone : it->second;
}

// One start tag still open. A dropped one stays on the stack too, so that its end tag is
// recognised and cut along with it.
struct Open {
  std::string name;
  bool dropped;
};

}  // namespace

std::optional<DepthLimited> limit_depth(std::string_view html, std::uint32_t max_depth) {
  std::vector<Open> stack;
  // Always the number of stack entries that aren't dropped; each push and pop has to keep it so.
  std::uint32_t kept_depth = 0;
  DepthLimited out;
  std::size_t copied = 0;  // html[copied..] not yet written out
  // Writes out the text since the last cut and skips the tag itself. Calls must come in source
  // order, as `copied` only moves forward.
  auto cut = [&](std::size_t from, std::size_t to) {
    out.html.append(html.substr(copied, from - copied));
    copied = to;
  };
  std::size_t i = 0;
  while (i < html.size()) {
    std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= html.size()) break;
    // Tags inside a comment don't count; an unclosed comment takes the rest of the input.
    if (html.compare(lt, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    char next = html[lt + 1];
    if (next == '!' || next == '?') {
      std::size_t end = html.find('>', lt);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    bool closing = next == '/';
    std::size_t name_start = lt + (closing ? 2 : 1);
    // A "<" with no letter after it, as in "a < b", is text, so the scan resumes just past it.
    if (name_start >= html.size() || !is_alpha(html[name_start])) {
      i = lt + 1;
      continue;
    }
    std::size_t name_end = name_start;
    while (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' &&
           html[name_end] != '/') {
      ++name_end;
    }
    std::string name = lower(html.substr(name_start, name_end - name_start));
    // The tag ends at the first ">" outside a quoted attribute value.
    std::size_t j = name_end;
    // Holds the quote character the scan is inside, so the ">" in title="x > y" doesn't end the
    // tag.
    char quote = 0;
    for (; j < html.size(); ++j) {
      char c = html[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // An unfinished tag ends the scan; what follows is left as it stands.
    if (j >= html.size()) break;
    std::size_t tag_end = j + 1;
    bool self_closing = html[j - 1] == '/';
    if (closing) {
      auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Open& o) { return o.name == name; });
      if (it != stack.rend()) {
        bool dropped = it->dropped;
        // The reverse iterator turned into an index: with div, p, b open, </p> gives 2 - 1 = 1, so
        // p and the b above it are popped and div stays.
        std::size_t keep = static_cast<std::size_t>(stack.rend() - it) - 1;
        for (std::size_t k = keep; k < stack.size(); ++k) kept_depth -= stack[k].dropped ? 0 : 1;
        stack.resize(keep);
        if (dropped) cut(lt, tag_end);
      }
      // An end tag that matches nothing open stays in the text and changes no depth.
      i = tag_end;
      continue;
    }
    auto pop_to = [&](std::size_t keep) {
      for (std::size_t k = keep; k < stack.size(); ++k) kept_depth -= stack[k].dropped ? 0 : 1;
      stack.resize(keep);
    };
    const TagTraits& traits = traits_of(name);
    if (traits.implies) {
      for (const Implied& rule : kImplied) {
        if (rule.start != name) continue;
        for (std::size_t k = stack.size(); k-- > 0;) {
          // Tested before `closes`, so an element beyond the boundary is never closed.
          if (one_of(stack[k].name, rule.boundaries)) break;
          if (one_of(stack[k].name, rule.closes)) {
            pop_to(k);
            break;
          }
        }
      }
    }
    if (traits.block_start && !stack.empty() && stack.back().name == "p") pop_to(stack.size() - 1);
    // Nothing is pushed for these elements; the scan jumps to the end tag, which the loop then
    // reads as one without an open element. This comes before the self-closing test, so <script/>
    // still starts raw text.
    if (traits.raw_text) {
      std::string end_tag = "</" + name;
      std::size_t k = tag_end;
      for (;;) {
        k = html.find("</", k);
        if (k == std::string_view::npos || lower(html.substr(k, end_tag.size())) == end_tag) break;
        k += 2;
      }
      i = k == std::string_view::npos ? html.size() : k;
      continue;
    }
    if (traits.is_void || self_closing) {
      i = tag_end;
      continue;
    }
    // With max_depth 2, the third nested div finds kept_depth at 2 and is cut; kept_depth stays 2,
    // so anything deeper is cut as well until a kept element closes.
    bool drop = kept_depth >= max_depth;
    if (drop) {
      cut(lt, tag_end);
      ++out.dropped;
    } else {
      ++kept_depth;
    }
    stack.push_back(Open{std::move(name), drop});
    i = tag_end;
  }
  // End tags are cut only for dropped start tags, so a count of 0 means the text is unchanged.
  if (out.dropped == 0) return std::nullopt;
  out.html.append(html.substr(copied));
  return out;
}

}  // namespace htmldraw::dom
