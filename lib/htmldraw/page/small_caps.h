// Small capitals for a font that has no small-capital glyphs: capitals at 70 % of the size, as the
// reference browser makes them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "htmldraw/text/shaper.h"

namespace htmldraw::page {

// The run with small capitals made from capitals when `options` asks for smcp or c2sc and the first
// face lacks them: for small-caps the lower-case letters, for all-small-caps every character, shaped
// upper-cased at the smaller size. Nothing when the font's own glyphs do (or nothing asks for them).
std::optional<text::ShapedRun> shape_synthetic_small_caps(std::string_view text,
                                                          std::span<const text::Face* const> faces,
                                                          const text::ShapeOptions& options);

}  // namespace htmldraw::page
