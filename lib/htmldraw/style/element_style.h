// An element's own declarations: the Tailwind classes of its `tw` attribute, then what its parent's
// space-x/y classes give it, then its `style` attribute.
#pragma once

#include <string>
#include <unordered_map>

#include "htmldraw/css/stylesheet.h"
#include "htmldraw/dom/document.h"

namespace htmldraw::style {

// Made for one styling pass: each distinct tw text and each parent's spacing is parsed once.
class ElementDeclarations {
 public:
  // What the parent's tw classes set on this element as one of its children after the first (children with
  // the hidden attribute don't count), as Tailwind's space-x/y rules do; empty when nothing.
  const std::string& from_parent(const dom::Document& document, dom::NodeId element);

  // All sit at the style attribute's place in the cascade, in this order: tw, then `from_parent`, then
  // style. So where they set the same property, `style` wins, and an important tw class beats any normal
  // declaration, as an important inline one does. The parent's spacing comes after the child's own tw, as
  // Tailwind's more specific child rule beats the child's classes.
  css::DeclarationBlock of(const dom::Node& element, std::string_view from_parent);

 private:
  struct Spacing {
    std::string text;
    std::uint32_t first_visible = 0;  // element_index of the first child without hidden; 0 when none
  };
  std::unordered_map<dom::NodeId, Spacing> spacing_;
  std::unordered_map<std::string, css::DeclarationBlock> tw_blocks_;
  std::string none_;
};

}  // namespace htmldraw::style
