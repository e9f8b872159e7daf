// RGBA to I420: BT.601 limited range, coefficients scaled by 65536, with an 8x8 Bayer dither.
#include "video/frame.h"

#include "care/dither.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

// The rows are compiled for AVX2 and for the baseline, picked when the program loads; not under
// ThreadSanitizer, whose runtime isn't up yet when the loader runs the instrumented picking function.
#if defined(__SANITIZE_THREAD__)
#define KIROVA_VECTOR_CLONES
#else
#define KIROVA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace kirova::video {
namespace {

// A pixel's four bytes as one little-endian word: R in the low byte, alpha (unused) in the high one.
// Reading words rather than bytes, and the dither term from a row-long table rather than x % 8, lets
// the compiler vectorise both loops.
static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

inline std::uint32_t word(const std::uint8_t* pixel) {
  std::uint32_t w;
  std::memcpy(&w, pixel, 4);
  return w;
}

// The dither terms of one row, `width` long, for a row of the matrix.
void dither_terms(std::int32_t* out, std::uint32_t width, std::size_t row, std::int32_t scale,
                  std::int32_t offset) {
  const auto& dither = care::DITHER_MATRIX[row % 8];
  for (std::uint32_t x = 0; x < width; ++x) out[x] = scale * dither[x % 8] + offset;
}

// R and B sit at bit `red` and `blue` of a pixel's word: 0 and 16 for RGBA bytes, 16 and 0 for BGRA.
template <int red, int blue>
[[gnu::always_inline]] inline void luma_body(const std::uint8_t* pixels, std::uint8_t* out,
                                             const std::int32_t* terms, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t w = word(pixels + std::size_t{x} * 4);
    const std::int32_t r = (w >> red) & 0xFF, g = (w >> 8) & 0xFF, b = (w >> blue) & 0xFF;
    out[x] = static_cast<std::uint8_t>((16829 * r + 33039 * g + 6416 * b + terms[x]) >> 16);
  }
}

template <int red, int blue>
[[gnu::always_inline]] inline void chroma_body(const std::uint8_t* top, const std::uint8_t* bottom,
                                               std::uint8_t* u_out, std::uint8_t* v_out,
                                               const std::int32_t* terms, std::uint32_t chroma_width) {
  for (std::uint32_t cx = 0; cx < chroma_width; ++cx) {
    const std::size_t at = std::size_t{cx} * 8;
    const std::uint32_t a = word(top + at), b = word(top + at + 4), c = word(bottom + at),
                        d = word(bottom + at + 4);
    const std::int32_t r =
        ((a >> red) & 0xFF) + ((b >> red) & 0xFF) + ((c >> red) & 0xFF) + ((d >> red) & 0xFF);
    const std::int32_t g = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF);
    const std::int32_t bl =
        ((a >> blue) & 0xFF) + ((b >> blue) & 0xFF) + ((c >> blue) & 0xFF) + ((d >> blue) & 0xFF);
    // Both numerators stay in [0, 2^31): signed 32-bit arithmetic with an arithmetic shift is exact.
    u_out[cx] = static_cast<std::uint8_t>((-9714 * r - 19071 * g + 28785 * bl + terms[cx]) >> 18);
    v_out[cx] = static_cast<std::uint8_t>((28785 * r - 24104 * g - 4681 * bl + terms[cx]) >> 18);
  }
}

KIROVA_VECTOR_CLONES void luma_row(const std::uint8_t* pixels, std::uint8_t* out, const std::int32_t* terms,
                                   std::uint32_t width) {
  luma_body<0, 16>(pixels, out, terms, width);
}

KIROVA_VECTOR_CLONES void luma_row_bgra(const std::uint8_t* pixels, std::uint8_t* out,
                                        const std::int32_t* terms, std::uint32_t width) {
  luma_body<16, 0>(pixels, out, terms, width);
}

KIROVA_VECTOR_CLONES void chroma_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u_out,
                                     std::uint8_t* v_out, const std::int32_t* terms,
                                     std::uint32_t chroma_width) {
  chroma_body<0, 16>(top, bottom, u_out, v_out, terms, chroma_width);
}

KIROVA_VECTOR_CLONES void chroma_row_bgra(const std::uint8_t* top, const std::uint8_t* bottom,
                                          std::uint8_t* u_out, std::uint8_t* v_out, const std::int32_t* terms,
                                          std::uint32_t chroma_width) {
  chroma_body<16, 0>(top, bottom, u_out, v_out, terms, chroma_width);
}

// The dither terms of all eight matrix rows, for luma and for chroma.
struct DitherTerms {
  std::vector<std::int32_t> luma, chroma;

  explicit DitherTerms(std::uint32_t w) : luma(std::size_t{w} * 8), chroma(std::size_t{w / 2} * 8) {
    for (std::size_t row = 0; row < 8; ++row) {
      dither_terms(luma.data() + row * w, w, row, 1024, 0x100200);
      dither_terms(chroma.data() + row * (w / 2), w / 2, row, 4096, 0x2000800);
    }
  }
};

// Rows [first, end) of the picture, both even; `row(y)` gives row y's pixels in `order`.
template <typename Row>
void convert_rows_of(const Row& row, std::uint32_t width, std::uint32_t height, std::uint8_t* planes,
                     std::uint32_t first, std::uint32_t end, PixelOrder order) {
  const std::size_t y_size = std::size_t{width} * height;
  const std::uint32_t chroma_width = width / 2;
  std::uint8_t* u_plane = planes + y_size;
  std::uint8_t* v_plane = u_plane + std::size_t{chroma_width} * (height / 2);
  const DitherTerms terms(width);
  const bool bgra = order == PixelOrder::bgra;
  for (std::uint32_t y = first; y < end; ++y) {
    (bgra ? luma_row_bgra : luma_row)(row(y), planes + std::size_t{y} * width,
                                      terms.luma.data() + (y % 8) * width, width);
  }
  for (std::uint32_t cy = first / 2; cy < end / 2; ++cy) {
    (bgra ? chroma_row_bgra : chroma_row)(row(2 * cy), row(2 * cy + 1),
                                          u_plane + std::size_t{cy} * chroma_width,
                                          v_plane + std::size_t{cy} * chroma_width,
                                          terms.chroma.data() + (cy % 8) * chroma_width, chroma_width);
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
