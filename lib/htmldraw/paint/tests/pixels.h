// Reading pixels of a rastered picture in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "htmldraw/paint/raster.h"

namespace htmldraw::paint {

inline std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

namespace testing {

inline Color pixel(const Picture& picture, int x, int y) {
  const std::uint8_t* p = picture.rgba.data() + (std::size_t(y) * picture.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline bool near(const Color& a, const Color& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

inline constexpr Color clear{0, 0, 0, 0};
inline constexpr Color red{255, 0, 0, 255};
inline constexpr Color blue{0, 0, 255, 255};
inline constexpr Color green{0, 128, 0, 255};

}  // namespace testing
}  // namespace htmldraw::paint
