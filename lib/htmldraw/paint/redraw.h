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
// with: whoever keeps it keeps those fonts, and forgets the picture when they change.
struct KeptPicture {
  DisplayList list;
  std::vector<std::uint8_t> premultiplied;  // cairo's ARGB32 words, width × height
  Picture picture;                          // the same pixels, straight RGBA
};

// What a redraw changed.
struct Repainted {
  bool whole = true;             // every pixel was drawn again
  std::vector<PixelRect> rects;  // otherwise these, each repainted on its own
};

// Draws `list` into `kept`, whole when nothing of the same size is kept or too much changed, with what
// `cache` (when given) kept from earlier drawings.
// `kept.picture` then holds the same pixels raster(list, width, height) gives. A failure (a size
// cairo can't draw, the deadline) leaves `kept` empty.
std::expected<Repainted, std::string> redraw(
    KeptPicture& kept, DisplayList list, std::uint32_t width, std::uint32_t height,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    RasterCache* cache = nullptr);

}  // namespace htmldraw::paint
