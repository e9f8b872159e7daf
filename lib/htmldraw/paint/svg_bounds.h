// Measuring the elements inside an SVG picture, as a browser measures those of an inline <svg>.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/paint/display_list.h"

namespace htmldraw::paint {

// Where the elements named `ids` of an SVG picture lie when it is drawn into `rect`: their geometry's
// bounds, strokes left out, as getBoundingClientRect gives them; nothing for an id that names nothing
// drawn (a gradient, an element in <defs>) or a picture that isn't an SVG.
std::vector<std::optional<Rect>> svg_element_bounds(const Image& image, const Rect& rect,
                                                    std::span<const std::string> ids);

}  // namespace htmldraw::paint
