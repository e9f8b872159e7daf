// The tw and style attributes, and a parent's spacing between its children, as one declaration block.
#include "htmldraw/style/element_style.h"

#include "htmldraw/css/tailwind.h"

namespace htmldraw::style {
namespace {

bool is_hidden(const dom::Node& n) { return n.attribute("hidden") != nullptr; }

}  // namespace

const std::string& ElementDeclarations::from_parent(const dom::Document& document, dom::NodeId element) {
  dom::NodeId parent = document.parent_element(element);
  if (parent == dom::kNoNode) return none_;
  const dom::Node& p = document.node(parent);
  const std::string* tw = p.attribute("tw");
  // Only space-x/y style children; most tw attributes have none, so skip parsing those.
  if (tw == nullptr || tw->find("space-") == std::string::npos) return none_;
  auto [it, added] = spacing_.try_emplace(parent);
  if (added) {
    it->second.text = css::declaration_text(css::parse_tailwind(*tw).between_children);
    for (dom::NodeId child : p.children) {
      const dom::Node& c = document.node(child);
      if (c.is_element() && !is_hidden(c)) {
        it->second.first_visible = c.element_index;
        break;
      }
    }
  }
  const dom::Node& e = document.node(element);
  const Spacing& spacing = it->second;
  if (spacing.first_visible == 0 || is_hidden(e) || e.element_index <= spacing.first_visible) return none_;
  return spacing.text;
}

void ElementDeclarations::of(const dom::Node& element, std::string_view from_parent,
                             std::vector<std::shared_ptr<const css::DeclarationBlock>>& out) {
  out.clear();
  if (const std::string* tw = element.attribute("tw")) out.push_back(parsed_.tailwind(*tw));
  if (!from_parent.empty()) out.push_back(parsed_.declarations(from_parent));
  if (const std::string* inline_text = element.attribute("style"))
    out.push_back(parsed_.declarations(*inline_text));
}

}  // namespace htmldraw::style
