// Shaping a run of text into positioned glyphs with HarfBuzz, with per-character font fallback.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "htmldraw/text/feature.h"
#include "htmldraw/text/font_collection.h"

namespace htmldraw::text {

struct ShapeOptions {
  float size_px = 16;
  float letter_spacing = 0;  // px added after every character, the last one included (as CSS does)
  float word_spacing = 0;    // px added to each word separator (CSS Text 3 §8.1)
  // Applied in order over the font's defaults, a later setting of a tag winning. Letter spacing
  // turns nothing off by itself: the caller lists what it wants off.
  std::span<const Feature> features{};
};

struct ShapedGlyph {
  const Face* face = nullptr;
  std::uint32_t id = 0;       // glyph index in `face`; 0 is the face's .notdef box
  float x = 0;                // pen position of the glyph origin, from the run's start, in px
  float y = 0;                // offset from the baseline, in px, positive downwards
  float advance = 0;          // horizontal advance including letter spacing
  std::uint32_t cluster = 0;  // byte offset into the text of the character(s) it draws
  float size_px = 0;          // the size it was shaped at when not the run's (small capitals made smaller)
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;  // in visual (left to right) order
  float width = 0;                  // sum of the advances
};

class PieceCache;

// Shapes `text` (UTF-8, left to right) at `options`. Each character goes to the first face of
// `fonts` that has a glyph for it (a combining mark stays with the character before it); one
// that no face has is drawn by the first face, as its .notdef box. Empty `fonts` or text
// gives an empty run. Safe to call from many threads at once. With `pieces`, a text of one face is
// built from the words it keeps where that gives the glyphs shaping it whole does, and keeps its own.
ShapedRun shape(std::string_view text, std::span<const Face* const> fonts, const ShapeOptions& options,
                PieceCache* pieces = nullptr);

// The metrics that set a line's height when these fonts are used: the first face's.
FontMetrics primary_metrics(std::span<const Face* const> fonts, float size_px);

}  // namespace htmldraw::text
