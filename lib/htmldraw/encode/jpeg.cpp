// JPEG with libjpeg-turbo's classic API, fed rows of RGBA or BGRA pixels.
#include "htmldraw/encode/jpeg.h"

#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace htmldraw::encode {
namespace {

// libjpeg reports errors through a callback that must not return; longjmp back to the caller.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void on_message(j_common_ptr) {}  // warnings are of no use here

std::string check_size(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return "a picture has no pixels";
  if (width > 65500 || height > 65500) return "a picture is too large";
  if (rgba.size() != std::size_t{width} * height * 4) {
    return "the pixels hold " + std::to_string(rgba.size()) + " bytes, not " +
           std::to_string(std::size_t{width} * height * 4);
  }
  return {};
}

// A pixel at a time as one word, alpha the last byte in memory: a loop the compiler does many words at a
// time, as every row of every frame goes through it.
bool is_opaque(const std::uint8_t* rgba, std::size_t pixels) {
  constexpr std::uint32_t alpha = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
  std::uint32_t all = alpha;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t word;
    std::memcpy(&word, rgba + i * 4, 4);
    all &= word;
  }
  return (all & alpha) == alpha;
}

// Everything that libjpeg may jump out of lives here, with no C++ objects that need unwinding.
// libjpeg always reads RGBA (or BGRA) with alpha ignored; a row with any translucent pixel is first
// composited over black into `row`, which gives what compositing the whole picture would (an opaque pixel's
// colour is its own either way).
bool compress(jpeg_compress_struct& info, ErrorManager& errors, const RowSource& rows, std::uint32_t width,
              std::uint32_t height, int quality, bool restart_rows, PixelOrder order, unsigned char** out,
              unsigned long* out_size, JSAMPLE* row) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = order == PixelOrder::bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // 4:2:0: luma at full size, both chroma planes halved each way.
  info.comp_info[0].h_samp_factor = 2;
  info.comp_info[0].v_samp_factor = 2;
  info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
  info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
  if (restart_rows) info.restart_in_rows = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const SourceRow given = rows(info.next_scanline);
    const std::uint8_t* in = given.pixels;
    if (!given.opaque && !is_opaque(in, width)) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Straight alpha over black.
        const unsigned a = in[x * 4 + 3];
        for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<JSAMPLE>((in[x * 4 + c] * a + 127) / 255);
        row[x * 4 + 3] = 255;
      }
      in = row;
    }
    JSAMPROW scanline[] = {const_cast<JSAMPLE*>(in)};  // libjpeg only reads the rows it is given
    jpeg_write_scanlines(&info, scanline, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

namespace {

using Encoded = std::expected<std::vector<std::uint8_t>, std::string>;

Encoded encode(const RowSource& rows, std::uint32_t width, std::uint32_t height, int quality,
               bool restart_rows, PixelOrder order = PixelOrder::rgba) {
  std::vector<JSAMPLE> row(std::size_t{width} * 4);
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.output_message = on_message;
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool ok =
      compress(info, errors, rows, width, height, quality, restart_rows, order, &out, &out_size, row.data());
  jpeg_destroy_compress(&info);
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
  if (!ok) return std::unexpected(std::string("JPEG: ") + errors.message);
  return std::vector<std::uint8_t>(out, out + out_size);
}

// The rows of a whole picture held in one buffer.
RowSource rows_of(std::span<const std::uint8_t> rgba, std::uint32_t width) {
  return [rgba, stride = std::size_t{width} * 4](std::uint32_t y) { return rgba.data() + y * stride; };
}

std::string check_parameters(std::uint32_t width, std::uint32_t height, int quality) {
  if (width == 0 || height == 0) return "a picture has no pixels";
  if (width > 65500 || height > 65500) return "a picture is too large";
  if (quality < 1 || quality > 100) return "JPEG quality " + std::to_string(quality) + " isn't 1..100";
  return {};
}

std::string check_input(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                        int quality) {
  if (std::string problem = check_size(rgba, width, height); !problem.empty()) return problem;
  return check_parameters(width, height, quality);
}

std::uint32_t mcu_rows(std::uint32_t height) { return (height + JPEG_MCU_ROWS - 1) / JPEG_MCU_ROWS; }

// The entropy-coded segments of a JPEG written with a restart interval a row: after the scan's header,
// they end at each RSTn marker and at EOI. Inside them 0xFF is always followed by a stuffed 0x00.
std::expected<RowJpeg, std::string> split_rows(std::vector<std::uint8_t> bytes, std::uint32_t rows) {
  RowJpeg out{std::move(bytes), {}};
  const std::vector<std::uint8_t>& b = out.bytes;
  std::size_t at = 2;
  std::size_t data = 0;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
    if (b[at + 1] == 0xDA) {
      data = at + 2 + length;
      break;
    }
    at += 2 + length;
  }
  if (data == 0) return std::unexpected("JPEG: no scan");
  std::size_t begin = data;
  for (std::size_t k = data; k + 1 < b.size(); ++k) {
    if (b[k] != 0xFF) {
      // On to the next 0xFF: the segments are most of the file.
      const void* next = std::memchr(b.data() + k, 0xFF, b.size() - 1 - k);
      if (!next) break;
      k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - b.data());
    }
    const std::uint8_t marker = b[k + 1];
    if (marker == 0x00) {
      ++k;
      continue;
    }
    if (marker != 0xD9 && (marker < 0xD0 || marker > 0xD7))
      return std::unexpected("JPEG: a marker inside the scan");
    out.rows.push_back({begin, k});
    begin = k + 2;
    ++k;
    if (marker == 0xD9) break;
  }
  if (out.rows.size() != rows) return std::unexpected("JPEG: the scan doesn't hold a restart interval a row");
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  int quality) {
  if (std::string problem = check_input(rgba, width, height, quality); !problem.empty())
    return std::unexpected(problem);
  return encode(rows_of(rgba, width), width, height, quality, false);
}

std::expected<RowJpeg, std::string> encode_row_jpeg(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                    std::uint32_t height, int quality) {
  if (std::string problem = check_input(rgba, width, height, quality); !problem.empty())
    return std::unexpected(problem);
  return encode_row_jpeg(rows_of(rgba, width), width, height, quality);
}

std::expected<RowJpeg, std::string> encode_row_jpeg(const RowSource& rows, std::uint32_t width,
                                                    std::uint32_t height, int quality, PixelOrder order) {
  if (std::string problem = check_parameters(width, height, quality); !problem.empty())
    return std::unexpected(problem);
  auto bytes = encode(rows, width, height, quality, true, order);
  if (!bytes) return std::unexpected(bytes.error());
  auto out = split_rows(std::move(*bytes), mcu_rows(height));
  if (out) out->width = width, out->height = height, out->quality = quality;
  return out;
}

std::expected<RowJpeg, std::string> reencode_rows(const RowJpeg& last, std::span<const std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height, int quality,
                                                  std::uint32_t first, std::uint32_t end) {
  if (std::string problem = check_input(rgba, width, height, quality); !problem.empty())
    return std::unexpected(problem);
  return reencode_rows(last, rows_of(rgba, width), width, height, quality, first, end);
}

std::expected<RowJpeg, std::string> reencode_rows(const RowJpeg& last, const RowSource& rows,
                                                  std::uint32_t width, std::uint32_t height, int quality,
                                                  std::uint32_t first, std::uint32_t end, PixelOrder order) {
  if (std::string problem = check_parameters(width, height, quality); !problem.empty())
    return std::unexpected(problem);
  const std::uint32_t count = mcu_rows(height);
  if (last.width != width || last.height != height || last.quality != quality || last.rows.size() != count) {
    return std::unexpected("JPEG: the last picture was of another size or quality");
  }
  if (first >= end || end > count) return std::unexpected("JPEG: no such rows");
  // The rows alone as a picture of their own: its scan is their segments, in the same tables.
  const std::uint32_t top = first * JPEG_MCU_ROWS, bottom = std::min(height, end * JPEG_MCU_ROWS);
  auto strip =
      encode([&](std::uint32_t y) { return rows(top + y); }, width, bottom - top, quality, true, order);
  if (!strip) return std::unexpected(strip.error());
  auto fresh = split_rows(std::move(*strip), end - first);
  if (!fresh) return std::unexpected(fresh.error());

  RowJpeg out{{}, {}, width, height, quality};
  out.bytes.reserve(last.bytes.size() + fresh->bytes.size());
  out.bytes.assign(last.bytes.begin(), last.bytes.begin() + static_cast<std::ptrdiff_t>(last.rows[0].begin));
  for (std::uint32_t r = 0; r < count; ++r) {
    const bool again = r >= first && r < end;
    const RowJpeg& from = again ? *fresh : last;
    const RowJpeg::Segment& segment = from.rows[again ? r - first : r];
    const std::size_t begin = out.bytes.size();
    out.bytes.insert(out.bytes.end(), from.bytes.begin() + static_cast<std::ptrdiff_t>(segment.begin),
                     from.bytes.begin() + static_cast<std::ptrdiff_t>(segment.end));
    out.rows.push_back({begin, out.bytes.size()});
    out.bytes.push_back(0xFF);
    out.bytes.push_back(r + 1 < count ? static_cast<std::uint8_t>(0xD0 + r % 8) : 0xD9);  // RSTn, then EOI
  }
  return out;
}

}  // namespace htmldraw::encode
