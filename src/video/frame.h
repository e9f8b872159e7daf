// One drawn picture as the stream side uses it: the JPEG bytes beside the I420 picture the encoder reads.
// Made once per drawing on the render thread and shared read-only by every stream connection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace kirova::video {

// A YUV 4:2:0 picture in one byte list: the Y plane (stride width), then U and V (stride width / 2).
struct I420Picture {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::size_t y_size() const { return std::size_t{width} * height; }
  std::size_t chroma_size() const { return std::size_t{width / 2} * (height / 2); }
  std::uint32_t y_stride() const { return width; }
  std::uint32_t chroma_stride() const { return width / 2; }
  const std::uint8_t* y() const { return bytes.data(); }
  const std::uint8_t* u() const { return bytes.data() + y_size(); }
  const std::uint8_t* v() const { return bytes.data() + y_size() + chroma_size(); }
};

// Immutable once built; held through std::shared_ptr<const Frame> by the frame slot and the encoders.
struct Frame {
  std::vector<std::uint8_t> jpeg;
  I420Picture yuv;
};

// Converts row-major RGBA (alpha ignored) to I420 with BT.601 limited-range coefficients and an 8x8 ordered
// dither, integer arithmetic only. Width and height must be even and `rgba` exactly width * height * 4 bytes.
base::Result<Frame> rgba_to_i420(std::vector<std::uint8_t> jpeg, std::span<const std::uint8_t> rgba,
                                 std::uint32_t width, std::uint32_t height);

// Converts rows [first, end) of `rgba` (picture.width × picture.height) into `picture` as rgba_to_i420
// does, the other rows left as they are. `first` and `end` are even.
base::Result<void> convert_i420_rows(std::span<const std::uint8_t> rgba, I420Picture& picture,
                                     std::uint32_t first, std::uint32_t end);

// The same from `rows`, which holds rows [first, end) of the picture alone (at least
// (end - first) × width × 4 bytes), for pictures that are never held whole.
base::Result<void> convert_i420_strip(std::span<const std::uint8_t> rows, I420Picture& picture,
                                      std::uint32_t first, std::uint32_t end);

}  // namespace kirova::video
