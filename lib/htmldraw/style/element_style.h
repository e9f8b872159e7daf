// An element's own declarations: the Tailwind classes of its `tw` attribute, then what its parent's
// space-x/y classes give it, then its `style` attribute.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "htmldraw/css/parse_cache.h"
#include "htmldraw/css/stylesheet.h"
#include "htmldraw/dom/document.h"

namespace htmldraw::style {

// Made for one styling pass: each parent's spacing is worked out once; the texts are parsed through
// `parsed`, so each distinct one is parsed once for as long as that keeps it.
class ElementDeclarations {
 public:
  explicit ElementDeclarations(css::ParseCache& parsed) : parsed_(parsed) {}

  // What the parent's tw classes set on this element as one of its children after the first (children with
  // the hidden attribute don't count), as Tailwind's space-x/y rules do; empty when nothing.
  const std::string& from_parent(const dom::Document& document, dom::NodeId element);

  // All sit at the style attribute's place in the cascade, in this order: tw, then `from_parent`, then
  // style. So where they set the same property, `style` wins, and an important tw class beats any normal
  // declaration, as an important inline one does. The parent's spacing comes after the child's own tw, as
  // Tailwind's more specific child rule beats the child's classes.
  // The blocks are put in `out` (cleared first) in that order.
  void of(const dom::Node& element, std::string_view from_parent,
          std::vector<std::shared_ptr<const css::DeclarationBlock>>& out);

 private:
  struct Spacing {
    std::string text;
    std::uint32_t first_visible = 0;  // element_index of the first child without hidden; 0 when none
  };
  css::ParseCache& parsed_;
  std::unordered_map<dom::NodeId, Spacing> spacing_;
  std::string none_;
};

}  // namespace htmldraw::style
