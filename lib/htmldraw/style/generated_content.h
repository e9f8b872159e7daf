// The counters and the quote depth as the styled tree's walk meets them (CSS Lists 3 section 4, CSS
// Generated Content 3 section 2), and the text a content value or a list marker generates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/dom/document.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::style {

class GeneratedContent {
 public:
  // An element (or pseudo-element) at `depth` that generates a box: its counter-reset, then
  // counter-increment (a list item counts itself as list-item unless it says otherwise), then
  // counter-set, with the list attributes of HTML (ol start and reversed, li value) as presentational
  // hints. `document` is the element's, for counting a reversed list's items.
  void enter(std::uint32_t depth, const ComputedStyle& style, const dom::Node* element,
             const dom::Document* document = nullptr);
  // The walk leaves an element at `depth`: its descendants' counters go, and so do those of its own
  // level that its following siblings don't inherit.
  void leave(std::uint32_t depth);

  // The text `content` generates for a pseudo-element of `element`; quotes move the document's depth.
  std::string text(const css::Content& content, const ComputedStyle& style, const dom::Document& document,
                   dom::NodeId element);
  // A list item's marker text: the ::marker's content when it has any, else list-style-type.
  std::string marker(const ComputedStyle& marker_style, const dom::Document& document, dom::NodeId element);

 private:
  struct Counter {
    std::string name;
    int value;
    std::uint32_t depth;    // of the element that made it
    bool reversed = false;  // a reversed list's list-item: its items count down
  };
  Counter* innermost(std::string_view name);
  Counter& instantiate(std::string_view name, int value, std::uint32_t depth);
  std::string counters_text(std::string_view name, std::string_view separator,
                            const css::ListStyleType& style);

  std::vector<Counter> counters_;  // outermost first
  std::size_t quote_depth_ = 0;
};

}  // namespace htmldraw::style
