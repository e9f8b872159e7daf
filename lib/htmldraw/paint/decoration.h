// Where a text decoration line lands once snapped to pixels, as the reference browser snaps it: for
// painting it and for the band in which it skips the glyphs' ink.
#pragma once

#include "htmldraw/paint/display_list.h"

namespace htmldraw::paint {

// The area the line paints in (both lines of a double one, a wavy line's whole wave).
Rect decoration_bounds(const DrawDecoration& d);

// A wave's length and how far its control points stand from its axis, for a line `thickness` thick.
struct Wave {
  float wavelength = 0, control_distance = 0;
};
Wave wave_for(float thickness);

}  // namespace htmldraw::paint
