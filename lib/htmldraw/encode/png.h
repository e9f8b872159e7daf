// PNG from RGBA pixels with libpng, alpha kept: for tools and debugging.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace htmldraw::encode {

// Encodes width × height × 4 straight-alpha RGBA bytes. Fails for a wrong buffer size or a
// zero side.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height);

}  // namespace htmldraw::encode
