// Counter values as text in the predefined counter styles (CSS Counter Styles 3, section 6), and the
// marker text of a list item.
#pragma once

#include <string>

#include "htmldraw/css/content_value.h"

namespace htmldraw::css {

// The counter's representation alone, as counter() writes it ("3", "iv", "•"); a value outside the
// style's range falls back to decimal. Empty for none and for a string.
std::string counter_text(int value, const ListStyleType& style);

// What a list item's marker says: the representation with the style's suffix (". " for the counting
// styles, " " after a symbol), or the string itself; empty for none.
std::string marker_text(int value, const ListStyleType& style);

// Whether the marker is one of the symbols a browser draws as a shape rather than a glyph.
bool is_symbol_marker(const ListStyleType& style);

}  // namespace htmldraw::css
