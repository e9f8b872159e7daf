// Fuzz target: new text taken in place of a new parse. The input is HTML, optionally followed by a NUL
// byte and a text; each of the page's text sources in turn is given that text, and the page itself the
// text as a whole page. Whenever the document takes the change, it must be what parsing the new page gives.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "htmldraw/dom/document.h"
#include "htmldraw/dom/text_edits.h"

namespace {

using namespace htmldraw::dom;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "html_text_edits: %s\n", what);
  std::abort();
}

bool same_node(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.ns != b.ns || a.tag != b.tag || a.text != b.text || a.parent != b.parent ||
      a.children != b.children || a.id != b.id || a.classes != b.classes ||
      a.element_index != b.element_index || a.element_count != b.element_count ||
      a.index_in_parent != b.index_in_parent || a.attributes.size() != b.attributes.size())
    return false;
  for (std::size_t i = 0; i < a.attributes.size(); ++i) {
    if (a.attributes[i].name != b.attributes[i].name || a.attributes[i].value != b.attributes[i].value)
      return false;
  }
  return true;
}

bool same_document(const Document& a, const Document& b) {
  if (a.root != b.root || a.style_texts != b.style_texts || a.dropped_too_deep != b.dropped_too_deep ||
      a.nodes.size() != b.nodes.size() || a.text_sources.size() != b.text_sources.size())
    return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    if (!same_node(a.nodes[i], b.nodes[i])) return false;
  }
  for (std::size_t i = 0; i < a.text_sources.size(); ++i) {
    const TextSource &x = a.text_sources[i], &y = b.text_sources[i];
    if (x.node != y.node || x.begin != y.begin || x.end != y.end) return false;
  }
  return true;
}

void check(std::string_view html, const Document& parsed, std::string_view next) {
  Document doc = parsed;
  if (!replace_changed_text(doc, html, next)) {
    if (!same_document(doc, parsed)) fault("a refused change altered the document");
    return;
  }
  auto fresh = parse_html(next);
  if (!fresh) fault("a change was taken for a page that doesn't parse");
  if (!same_document(doc, *fresh)) fault("a change was taken that a parse doesn't give");
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view html = input.substr(0, split);
  const std::string_view text =
      split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  auto parsed = parse_html(html);
  if (!parsed) return 0;
  check(html, *parsed, text);
  for (const TextSource& source : parsed->text_sources) {
    std::string next(html);
    next.replace(source.begin, source.end - source.begin, text);
    check(html, *parsed, next);
  }
  return 0;
}
