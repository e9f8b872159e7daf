// What the page's style sheets say of the elements of an inline <svg>, written as the declarations the SVG
// renderer reads from their style attributes.
#pragma once

#include <functional>
#include <string>

#include "htmldraw/style/styled_tree.h"

namespace htmldraw::page {

// A colour as CSS text the SVG renderer reads.
std::string css_color(const style::Color& c);

// Per element of the <svg> `svg`: the SVG paint properties; and, where they are the element's own,
// color, opacity, filter and transform (about its transform-origin in the svg's viewBox).
std::function<std::string(dom::NodeId)> svg_declarations(const style::StyledTree& tree, style::StyledId svg);

}  // namespace htmldraw::page
