// Pieces of shaped runs (a word and the spaces after it) kept to build later runs from: a page whose texts
// are new every frame still repeats its words, and a piece found costs a copy where shaping costs thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "htmldraw/text/generations.h"

namespace htmldraw::text {

// A glyph as HarfBuzz gives it, in font units: placing it in px (letter and word spacing, the pen) is done
// when the run is built, the same way for a glyph shaped now and one from a kept piece.
struct PieceGlyph {
  std::uint32_t id = 0;
  std::uint32_t cluster = 0;  // byte offset into the text shaped
  std::int32_t x_advance = 0, x_offset = 0, y_offset = 0;
};

// By the shaper's key (face, script, features, where in a run the piece stood, its text). Safe to share
// between threads; whoever keeps it keeps it beside the faces whose addresses its keys hold.
class PieceCache {
 public:
  static constexpr std::size_t MAX_PIECES = 8192;  // a generation's
  // Longer pieces aren't kept: a word repeats, a long row of characters without a space seldom does, and
  // this bounds the bytes the cache holds.
  static constexpr std::size_t MAX_PIECE_BYTES = 32;

  // Appends the piece's glyphs to `out` with clusters moved on by `offset`; false when it isn't kept.
  bool append(std::string_view key, std::uint32_t offset, std::vector<PieceGlyph>& out);
  // Keeps `glyphs`, which start at byte `offset` of the text they were shaped in.
  void keep(std::string_view key, std::span<const PieceGlyph> glyphs, std::uint32_t offset);
  // How many pieces append() has given so far.
  std::size_t found();

 private:
  std::mutex mutex_;
  std::size_t found_ = 0;
  Generations<std::vector<PieceGlyph>> pieces_{MAX_PIECES};
};

}  // namespace htmldraw::text
