// Drawing a display list over the last picture drawn: only the rectangles where the new list draws
// differently from the kept one are repainted; the pixels are those a whole drawing gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "htmldraw/paint/damage.h"
#include "htmldraw/paint/raster.h"

namespace htmldraw::paint {

// The last picture and what it was drawn from. Its glyph runs point into the fonts they were shaped
// with: whoever keeps it keeps those fonts, and forgets the picture when they change. Only cairo's own
// pixels are kept: a straight copy of a whole frame would cost as much again, and its readers only
// need the rows that changed (straight_rows).
struct KeptPicture {
  DisplayList list;
  std::uint32_t width = 0;  // 0: nothing is kept
  std::uint32_t height = 0;
  std::vector<std::uint8_t> premultiplied;  // cairo's ARGB32 words, width × height
  // map_records of `list` on this canvas, once a redraw compared it with the list before; none after a
  // drawing with nothing to compare (a page drawn whole every frame would map its list for nothing).
  std::optional<std::vector<internal::MappedRecord>> records;
};

// What a redraw changed.
struct Repainted {
  bool whole = true;             // every pixel was drawn again
  std::vector<PixelRect> rects;  // otherwise these, each repainted on its own
};

// Draws `list` into `kept`, whole when nothing of the same size is kept or too much changed, with what
// `cache` (when given) kept from earlier drawings.
// `kept` then holds the same pixels raster(list, width, height) gives. A failure (a size cairo can't
// draw, the deadline) leaves `kept` empty.
std::expected<Repainted, std::string> redraw(
    KeptPicture& kept, DisplayList list, std::uint32_t width, std::uint32_t height,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    RasterCache* cache = nullptr);

// Rows [first, end) of the kept picture as straight RGBA, as raster gives them, into `out`
// ((end - first) × width × 4 bytes). The rows must lie within the kept picture.
void straight_rows(const KeptPicture& kept, std::uint32_t first, std::uint32_t end, std::uint8_t* out);

// Rows [first, end) of cairo's words `premultiplied` (a picture `width` wide, such as a kept one's) as
// straight B, G, R, A bytes, cairo's own order, which its opaque pixels already are, into `out`.
void straight_bgra_rows(const std::uint8_t* premultiplied, std::uint32_t width, std::uint32_t first,
                        std::uint32_t end, std::uint8_t* out);

// Row `y` of the same as straight BGRA where it lies, when all of it is opaque; null otherwise.
const std::uint8_t* opaque_bgra_row(const std::uint8_t* premultiplied, std::uint32_t width, std::uint32_t y);

}  // namespace htmldraw::paint
