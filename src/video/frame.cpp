// RGBA to I420 over whole pictures, strips and lists of rows (the rows themselves in i420_rows.cpp), and
// the frame's JPEG made when first read.
#include "video/frame.h"

#include <fmt/format.h>

#include <vector>

#include "video/i420_rows.h"

namespace kirova::video {
namespace {

// Rows [first, end) of the picture, both even; `row(y)` gives row y's pixels in `order`.
template <typename Row>
void convert_rows_of(const Row& row, std::uint32_t width, std::uint32_t height, std::uint8_t* planes,
                     std::uint32_t first, std::uint32_t end, PixelOrder order) {
  const std::size_t y_size = std::size_t{width} * height;
  const std::uint32_t chroma_width = width / 2;
  std::uint8_t* u_plane = planes + y_size;
  std::uint8_t* v_plane = u_plane + std::size_t{chroma_width} * (height / 2);
  const i420::Way way = i420::best_way();
  for (std::uint32_t y = first; y < end; ++y)
    i420::luma_row(way, row(y), order, planes + std::size_t{y} * width, width, y);
  for (std::uint32_t cy = first / 2; cy < end / 2; ++cy) {
    i420::chroma_row(way, row(2 * cy), row(2 * cy + 1), order, u_plane + std::size_t{cy} * chroma_width,
                     v_plane + std::size_t{cy} * chroma_width, chroma_width, cy);
  }
}

// Rows [first, end) from `rgba`, which holds those rows from `first` on.
void convert_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint8_t* planes,
                  std::uint32_t first, std::uint32_t end) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  convert_rows_of([&](std::uint32_t y) { return rgba + (y - first) * row_bytes; }, width, height, planes,
                  first, end, PixelOrder::rgba);
}

// What every conversion into `picture` of rows [first, end) needs of them.
base::Result<void> check_rows(const I420Picture& picture, std::uint32_t first, std::uint32_t end) {
  const std::uint32_t width = picture.width, height = picture.height;
  if (width % 2 != 0 || height % 2 != 0 ||
      picture.bytes.size() != picture.y_size() + 2 * picture.chroma_size()) {
    return base::fail(
        fmt::format("a {}×{} picture can't hold {} bytes", width, height, picture.bytes.size()));
  }
  if (first % 2 != 0 || end % 2 != 0 || first > end || end > height) {
    return base::fail(fmt::format("rows {} to {} of a picture {} high", first, end, height));
  }
  return {};
}

}  // namespace

FrameJpeg::FrameJpeg(std::vector<std::uint8_t> bytes) : state_(std::make_shared<State>()) {
  state_->bytes = std::move(bytes);
  std::call_once(state_->once, [] {});
}

FrameJpeg FrameJpeg::when_read(Make make) {
  FrameJpeg jpeg;
  jpeg.state_ = std::make_shared<State>();
  jpeg.state_->make = std::move(make);
  return jpeg;
}

const std::vector<std::uint8_t>& FrameJpeg::bytes() const {
  static const std::vector<std::uint8_t> none;
  if (!state_) return none;
  std::call_once(state_->once, [this] {
    if (state_->make) state_->bytes = state_->make();
    state_->make = nullptr;  // what it holds (the pixels) goes with it
  });
  return state_->bytes;
}

base::Result<Frame> rgba_to_i420(std::vector<std::uint8_t> jpeg, std::span<const std::uint8_t> rgba,
                                 std::uint32_t width, std::uint32_t height) {
  // 128 bits: width * height * 4 of two 32-bit sizes does not fit in 64.
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * 4;
  if (width % 2 != 0 || height % 2 != 0 || needed != rgba.size()) {
    return base::fail(
        fmt::format("a {}×{} frame needs {} bytes, got {}", width, height, needed, rgba.size()));
  }

  auto picture = std::make_shared<I420Picture>(I420Picture{.bytes = {}, .width = width, .height = height});
  picture->bytes.resize(picture->y_size() + 2 * picture->chroma_size());
  convert_rows(rgba.data(), width, height, picture->bytes.data(), 0, height);
  return Frame{.jpeg = std::move(jpeg), .yuv = std::move(picture)};
}

base::Result<void> convert_i420_rows(std::span<const std::uint8_t> rgba, I420Picture& picture,
                                     std::uint32_t first, std::uint32_t end) {
  const unsigned __int128 needed = static_cast<unsigned __int128>(picture.width) * picture.height * 4;
  if (needed != rgba.size()) {
    return base::fail(fmt::format("a {}×{} picture needs {} bytes, got {}", picture.width, picture.height,
                                  needed, rgba.size()));
  }
  if (first > end || end > picture.height) {
    return base::fail(fmt::format("rows {} to {} of a picture {} high", first, end, picture.height));
  }
  return convert_i420_strip(rgba.subspan(std::size_t{first} * picture.width * 4), picture, first, end);
}

base::Result<void> convert_i420_strip(std::span<const std::uint8_t> rows, I420Picture& picture,
                                      std::uint32_t first, std::uint32_t end) {
  KIROVA_TRY(check_rows(picture, first, end));
  const std::uint32_t width = picture.width, height = picture.height;
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * (end - first) * 4;
  if (rows.size() < needed) {
    return base::fail(fmt::format("rows {} to {} of a {}×{} picture need {} bytes, got {}", first, end, width,
                                  height, needed, rows.size()));
  }
  convert_rows(rows.data(), width, height, picture.bytes.data(), first, end);
  return {};
}

base::Result<void> convert_i420_row_list(std::span<const std::uint8_t* const> rows, PixelOrder order,
                                         I420Picture& picture, std::uint32_t first, std::uint32_t end) {
  KIROVA_TRY(check_rows(picture, first, end));
  if (rows.size() < end - first) {
    return base::fail(fmt::format("rows {} to {} given as {} rows", first, end, rows.size()));
  }
  convert_rows_of([&](std::uint32_t y) { return rows[y - first]; }, picture.width, picture.height,
                  picture.bytes.data(), first, end, order);
  return {};
}

}  // namespace kirova::video
