// replace_changed_text: the new HTML is matched piece by piece against the old, the markup between the
// text sources byte for byte, so that the parser would see the same tokens but for those characters.
#include "htmldraw/dom/text_edits.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "htmldraw/text/utf8.h"

namespace htmldraw::dom {
namespace {

bool is_edit_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool is_noncharacter(char32_t cp) { return (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffeu) == 0xfffeu; }

std::string_view leading_space(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_edit_space(text[n])) ++n;
  return text.substr(0, n);
}

std::string_view trailing_space(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_edit_space(text[text.size() - 1 - n])) ++n;
  return text.substr(text.size() - n);
}

// `next` in place of `old` (which passes through) parses as `next`: the white space at either end,
// which decides how the insertion mode treats what follows, stays as it was.
bool may_replace(std::string_view old, std::string_view next) {
  return passes_through(next) && leading_space(old) == leading_space(next) &&
         trailing_space(old) == trailing_space(next);
}

}  // namespace

bool passes_through(std::string_view text) {
  bool only_space = true;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '<' || c == '&' || c == 0x7f || (c < 0x20 && !is_edit_space(static_cast<char>(c))))
        return false;
      only_space = only_space && is_edit_space(static_cast<char>(c));
      ++i;
      continue;
    }
    // A malformed sequence decodes as one byte; every character past ASCII takes more.
    const text::Decoded d = text::decode_utf8(text, i);
    if (d.length == 1 || d.codepoint < 0xa0 || is_noncharacter(d.codepoint)) return false;  // C1 controls
    only_space = false;
    i += d.length;
  }
  return !only_space;
}

bool replace_changed_text(Document& doc, std::string_view parsed, std::string_view next) {
  if (next.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  std::vector<TextSource> placed = doc.text_sources;
  std::size_t at_old = 0, at_new = 0;
  for (TextSource& source : placed) {
    if (source.begin < at_old || source.end < source.begin || source.end > parsed.size()) return false;
    const std::string_view markup = parsed.substr(at_old, source.begin - at_old);
    if (next.substr(at_new, markup.size()) != markup) return false;
    at_new += markup.size();
    const std::string_view old_text = parsed.substr(source.begin, source.end - source.begin);
    // Text the parser ended at a tag may end at the next one; other text (ended where an insertion mode
    // split it) must stay as it was.
    std::string_view new_text;
    if (source.end == parsed.size() || parsed[source.end] == '<') {
      const std::size_t stop = next.find('<', at_new);
      new_text = next.substr(at_new, stop == std::string_view::npos ? std::string_view::npos : stop - at_new);
      if (new_text != old_text && !may_replace(old_text, new_text)) return false;
    } else {
      new_text = next.substr(at_new, old_text.size());
      if (new_text != old_text) return false;
    }
    at_old = source.end;
    source.begin = static_cast<std::uint32_t>(at_new);
    source.end = static_cast<std::uint32_t>(at_new + new_text.size());
    at_new += new_text.size();
  }
  if (next.substr(at_new) != parsed.substr(at_old)) return false;
  for (const TextSource& source : placed) {
    std::string& text = doc.nodes[source.node].text;
    const std::string_view now = next.substr(source.begin, source.end - source.begin);
    if (text != now) text.assign(now);
  }
  doc.text_sources = std::move(placed);
  return true;
}

}  // namespace htmldraw::dom
