// Colour texts as colours: a hash sign and three or six hexadecimal digits as an opaque sRGB colour,
// black for anything else. Used by the swatches and the dots of the calendar lists.
#pragma once

#include <QColor>
#include <string_view>

namespace kirova::app::settings {

// Never fails: a text it cannot read gives opaque black. The first character is dropped whatever it is.
QColor hex_color(std::string_view text);

}  // namespace kirova::app::settings
