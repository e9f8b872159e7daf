// Test pictures: a moving pattern so that every tick's picture differs from the one before.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "video/frame.h"

namespace kirova::video::testing {

inline std::shared_ptr<const Frame> pattern_frame(std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t phase, std::vector<std::uint8_t> jpeg = {}) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  // A fixed gradient with an 8x8 white square that moves 4 pixels a phase: a small change, not a new scene.
  const std::uint32_t square_x = (phase * 4) % (width - 8), square_y = (phase * 2) % (height - 8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      const bool square = x >= square_x && x < square_x + 8 && y >= square_y && y < square_y + 8;
      p[0] = square ? 255 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = square ? 255 : static_cast<std::uint8_t>(y * 255 / height);
      p[2] = square ? 255 : 96;
      p[3] = 255;
    }
  }
  return std::make_shared<const Frame>(rgba_to_i420(std::move(jpeg), rgba, width, height).value());
}

}  // namespace kirova::video::testing
