// JPEG from RGBA pixels with libjpeg-turbo (baseline, 4:2:0 chroma).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace htmldraw::encode {

// Encodes width × height × 4 RGBA bytes at `quality` (1..100). Alpha is composited over black,
// as an unpainted screen is black. Fails for a wrong buffer size or a zero side.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  int quality);

}  // namespace htmldraw::encode
