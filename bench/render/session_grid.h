// A page far larger than a face's: a dense grid of session cells, for what a frame costs at thousands of
// boxes (every cell four boxes and two text runs).
#pragma once

#include <string>

namespace kirova::bench {

// `cells` cells in a 1280 × 720 grid, each a box with a name, a state with its minutes and a dot in colours
// of its own: 4 × cells boxes, 2 × cells distinct text runs and 3 × cells style attributes.
std::string session_grid(unsigned cells);

}  // namespace kirova::bench
