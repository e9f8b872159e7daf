// One deleter for the cairo objects the painter owns through std::unique_ptr, so that every early return
// releases them.
#pragma once

#include <cairo.h>

namespace htmldraw::paint {

struct CairoDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

}  // namespace htmldraw::paint
