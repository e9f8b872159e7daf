// RGBA to I420: BT.601 limited range, coefficients scaled by 65536, with an 8x8 Bayer dither.
#include "video/frame.h"

#include "care/dither.h"

#include <fmt/format.h>

#include <array>

namespace kirova::video {

base::Result<Frame> rgba_to_i420(std::vector<std::uint8_t> jpeg, std::span<const std::uint8_t> rgba,
                                 std::uint32_t width, std::uint32_t height) {
  // 128 bits: width * height * 4 of two 32-bit sizes does not fit in 64.
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * 4;
  if (width % 2 != 0 || height % 2 != 0 || needed != rgba.size()) {
    return base::fail(
        fmt::format("a {}×{} frame needs {} bytes, got {}", width, height, needed, rgba.size()));
  }

  Frame frame{.jpeg = std::move(jpeg), .yuv = {.bytes = {}, .width = width, .height = height}};
  I420Picture& picture = frame.yuv;
  picture.bytes.assign(picture.y_size() + 2 * picture.chroma_size(), 0);
  std::uint8_t* y_plane = picture.bytes.data();
  std::uint8_t* u_plane = y_plane + picture.y_size();
  std::uint8_t* v_plane = u_plane + picture.chroma_size();
  const std::size_t row_bytes = std::size_t{width} * 4;

  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* pixel = rgba.data() + y * row_bytes;
    std::uint8_t* out = y_plane + std::size_t{y} * width;
    const auto& dither = care::DITHER_MATRIX[y % 8];
    for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
      const std::int32_t d = dither[x % 8];
      out[x] = static_cast<std::uint8_t>(
          (16829 * pixel[0] + 33039 * pixel[1] + 6416 * pixel[2] + 1024 * d + 0x100200) >> 16);
    }
  }

  const std::uint32_t chroma_width = width / 2;
  for (std::uint32_t cy = 0; cy < height / 2; ++cy) {
    const std::uint8_t* top = rgba.data() + std::size_t{2 * cy} * row_bytes;
    const std::uint8_t* bottom = top + row_bytes;
    const auto& dither = care::DITHER_MATRIX[cy % 8];
    std::uint8_t* u_out = u_plane + std::size_t{cy} * chroma_width;
    std::uint8_t* v_out = v_plane + std::size_t{cy} * chroma_width;
    for (std::uint32_t cx = 0; cx < chroma_width; ++cx, top += 8, bottom += 8) {
      const std::int32_t r = top[0] + top[4] + bottom[0] + bottom[4];
      const std::int32_t g = top[1] + top[5] + bottom[1] + bottom[5];
      const std::int32_t b = top[2] + top[6] + bottom[2] + bottom[6];
      const std::int32_t d = dither[cx % 8];
      // Both numerators stay in [0, 2^31): signed 32-bit arithmetic with an arithmetic shift is exact.
      u_out[cx] = static_cast<std::uint8_t>((-9714 * r - 19071 * g + 28785 * b + 4096 * d + 0x2000800) >> 18);
      v_out[cx] = static_cast<std::uint8_t>((28785 * r - 24104 * g - 4681 * b + 4096 * d + 0x2000800) >> 18);
    }
  }
  return frame;
}

}  // namespace kirova::video
