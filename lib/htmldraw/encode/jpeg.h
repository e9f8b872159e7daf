// JPEG from RGBA pixels with libjpeg-turbo (baseline, 4:2:0 chroma).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace htmldraw::encode {

// Encodes width × height × 4 RGBA bytes at `quality` (1..100). Alpha is composited over black,
// as an unpainted screen is black. Fails for a wrong buffer size or a zero side.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  int quality);

// A JPEG (as encode_jpeg makes, at one quality) whose rows of MCUs (16 px at 4:2:0) are restart
// intervals of their own: a row's entropy-coded data depends on its own pixels only, so a row can be
// encoded again alone and put in place of the old one.
struct RowJpeg {
  struct Segment {
    std::size_t begin = 0, end = 0;  // in `bytes`; the marker after it (RSTn or EOI) not included
  };
  std::vector<std::uint8_t> bytes;
  std::vector<Segment> rows;  // one per MCU row, top first
  std::uint32_t width = 0, height = 0;
  int quality = 0;
};

// Pixel rows a row of MCUs holds.
inline constexpr std::uint32_t JPEG_MCU_ROWS = 16;

std::expected<RowJpeg, std::string> encode_row_jpeg(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                    std::uint32_t height, int quality);

// A row as its source gives it: width × 4 bytes of RGBA (or BGRA), valid until the next row is asked
// for, and whether its source knows every pixel of it to be opaque. A row not known to be is looked at,
// and composited over black where it isn't.
struct SourceRow {
  SourceRow(const std::uint8_t* pixels, bool opaque = false) : pixels(pixels), opaque(opaque) {}  // NOLINT
  const std::uint8_t* pixels;
  bool opaque;
};

// Row `y` of a picture.
using RowSource = std::function<SourceRow(std::uint32_t y)>;

// The order of a pixel's colour bytes in the rows given; alpha is the fourth byte either way. BGRA is
// how cairo's words lie in memory, so its opaque pixels can be read where they were drawn.
enum class PixelOrder { rgba, bgra };

// encode_row_jpeg of the picture whose rows `rows` gives, asked for top to bottom, each once: for
// pictures that are never held whole. The bytes are the same for either order.
std::expected<RowJpeg, std::string> encode_row_jpeg(const RowSource& rows, std::uint32_t width,
                                                    std::uint32_t height, int quality,
                                                    PixelOrder order = PixelOrder::rgba);

// The JPEG of `rgba`, made from `last` (encode_row_jpeg of a picture of the same size at the same
// quality) by encoding MCU rows [first, end) again: the same bytes encode_row_jpeg gives for `rgba`
// when the other rows' pixels are those `last` was made from.
std::expected<RowJpeg, std::string> reencode_rows(const RowJpeg& last, std::span<const std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height, int quality,
                                                  std::uint32_t first, std::uint32_t end);
// The same, with the pixels of the MCU rows [first, end) from `rows`, asked for top to bottom.
std::expected<RowJpeg, std::string> reencode_rows(const RowJpeg& last, const RowSource& rows,
                                                  std::uint32_t width, std::uint32_t height, int quality,
                                                  std::uint32_t first, std::uint32_t end,
                                                  PixelOrder order = PixelOrder::rgba);

}  // namespace htmldraw::encode
