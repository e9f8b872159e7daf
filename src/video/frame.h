// One drawn picture as the stream side uses it: the JPEG bytes beside the I420 picture the encoder reads.
// Made once per drawing on the render thread and shared read-only by every stream connection.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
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

// A frame's JPEG: given when the frame is built, or made when first read, since most frames are only
// ever streamed as video. Copies share the bytes; reading is safe from many threads at once.
class FrameJpeg {
 public:
  using Make = std::function<std::vector<std::uint8_t>()>;

  FrameJpeg() = default;
  FrameJpeg(std::vector<std::uint8_t> bytes);  // NOLINT(google-explicit-constructor): bytes made already
  FrameJpeg(std::initializer_list<std::uint8_t> bytes) : FrameJpeg(std::vector<std::uint8_t>(bytes)) {}
  // `make` runs once, on the first read, on the reading thread.
  static FrameJpeg when_read(Make make);

  const std::vector<std::uint8_t>& bytes() const;
  operator const std::vector<std::uint8_t>&() const { return bytes(); }  // NOLINT: reads as its bytes
  std::size_t size() const { return bytes().size(); }
  const std::uint8_t* data() const { return bytes().data(); }
  bool empty() const { return bytes().empty(); }
  std::uint8_t operator[](std::size_t i) const { return bytes()[i]; }
  auto begin() const { return bytes().begin(); }
  auto end() const { return bytes().end(); }

  friend bool operator==(const FrameJpeg& a, const FrameJpeg& b) { return a.bytes() == b.bytes(); }
  friend bool operator==(const FrameJpeg& a, const std::vector<std::uint8_t>& b) { return a.bytes() == b; }

 private:
  struct State {
    std::once_flag once;
    Make make;
    std::vector<std::uint8_t> bytes;
  };
  std::shared_ptr<State> state_;
};

// Immutable once built; held through std::shared_ptr<const Frame> by the frame slot and the encoders.
// The picture is shared, not copied: a drawing that keeps its picture to change only some rows next
// time hands out that one, and writes into another while a frame still holds it.
struct Frame {
  FrameJpeg jpeg;
  std::shared_ptr<const I420Picture> yuv;  // null only in a frame made by hand without one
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

// The order of a pixel's colour bytes; alpha (unused) is the fourth byte either way.
enum class PixelOrder { rgba, bgra };

// The same from a list of rows, rows[k] being row first + k (width × 4 bytes in `order`): for rows that
// lie where they were drawn.
base::Result<void> convert_i420_row_list(std::span<const std::uint8_t* const> rows, PixelOrder order,
                                         I420Picture& picture, std::uint32_t first, std::uint32_t end);

}  // namespace kirova::video
