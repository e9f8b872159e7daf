// Rasterising a display list with cairo into straight-alpha RGBA pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/paint/display_list.h"
#include "htmldraw/paint/raster_cache.h"

namespace htmldraw::paint {

// width × height × 4 bytes, RGBA, 8 bits a channel, straight alpha, rows from the top.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The error of a drawing (or layout) stopped at its deadline.
inline constexpr std::string_view DEADLINE_TEXT = "the page took longer than its time limit to draw";

// Draws `list` onto a transparent canvas. Anti-aliased and deterministic: the same list gives
// the same pixels. Unbalanced pushes are closed at the end; a stray pop is ignored. Fails only
// for a size cairo can't allocate (0 or over 32767 px a side), or once `deadline` has passed (checked
// between items). `cache`, when given, keeps the dearest pixels (shadow masks, radial and conic
// gradients) for the next raster that draws them the same way: the pixels are the same either way.
std::expected<Picture, std::string> raster(
    const DisplayList& list, std::uint32_t width, std::uint32_t height,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    RasterCache* cache = nullptr);

}  // namespace htmldraw::paint
