// The gate every picture passes before it can be drawn: size limits, content sniffing, the bitmap
// side limit, then the renderer's decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "htmldraw/paint/image.h"

namespace kirova::render {

inline constexpr std::uint64_t MAX_IMAGE_MB = 4;
inline constexpr std::uint64_t MAX_IMAGE_BYTES = MAX_IMAGE_MB * 1'048'576;
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 4096;

struct CheckedImage {
  std::shared_ptr<const htmldraw::paint::Image> image;     // decoded: a bitmap's pixels or an SVG document
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // a copy of the checked bytes
};

// Recognises the format by content (the name plays no part). Fails with "{n} bytes is more than the 4 MB
// an image may be", "doesn't decode: {why}" or "{w}×{h} px is bigger than 4096 px a side".
base::Result<CheckedImage> check_image(std::vector<std::uint8_t> bytes);

}  // namespace kirova::render
