// An inline <svg> element written back out as a standalone SVG document, for the SVG renderer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "htmldraw/dom/document.h"

namespace htmldraw::dom {

// The element and everything inside it as XML in the SVG namespace: tag names in SVG's own case
// (linearGradient), attributes and text escaped. `root_color` becomes the root's `color` property, so
// currentColor inside follows the CSS colour the page gave the element. `styled` gives the declarations
// the page's style sheets set on an element (fill, stroke …), written into its style attribute after
// its own, so they win over its presentation attributes as the cascade has it. Iterative, so any depth
// is safe.
std::string serialize_svg(const Document& document, NodeId svg, std::string_view root_color,
                          const std::function<std::string(NodeId)>& styled = {});

}  // namespace htmldraw::dom
