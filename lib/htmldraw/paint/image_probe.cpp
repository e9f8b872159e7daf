// The picture probe: the bitmap format by signature and the size from the header alone (libpng, libjpeg,
// giflib, libwebp), with the decoders' allocations bounded, so a size is known before any pixel is.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "htmldraw/paint/image.h"

namespace htmldraw::paint {
namespace {

using Probed = std::expected<ImageProbe, std::string>;

struct PngReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  char message[256] = {};
};

void png_fail(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message);
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->at) png_error(png, "unexpected end of data");
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
}

// Only plain C values live between setjmp and longjmp.
bool png_header(PngReader& reader, png_uint_32& width, png_uint_32& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_ignore_warning);
  if (png == nullptr) {
    std::snprintf(reader.message, sizeof reader.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_chunk_malloc_max(png, probe_allocation_limit);
  // The side limit is ours to report, so libpng's own (lower) defaults are lifted to the format's.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, &reader, png_read_memory);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Probed png_size(std::span<const std::uint8_t> bytes, BitmapFormat format) {
  PngReader reader{bytes.data(), bytes.size()};
  png_uint_32 width = 0, height = 0;
  if (!png_header(reader, width, height)) return std::unexpected(std::string(reader.message));
  return ImageProbe{format, width, height};
}

// --- JPEG ---

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

bool jpeg_header(std::span<const std::uint8_t> bytes, JpegErrors& errors, unsigned& width, unsigned& height) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.output_message = jpeg_quiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = static_cast<long>(probe_allocation_limit);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  width = info.image_width;
  height = info.image_height;
  jpeg_destroy_decompress(&info);
  return true;
}

Probed jpeg_size(std::span<const std::uint8_t> bytes, BitmapFormat format) {
  JpegErrors errors{};
  unsigned width = 0, height = 0;
  if (!jpeg_header(bytes, errors, width, height)) return std::unexpected(std::string(errors.message));
  return ImageProbe{format, width, height};
}

// --- GIF ---

struct GifProbeReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

int gif_probe_read(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<GifProbeReader*>(gif->UserData);
  std::size_t n = std::min(static_cast<std::size_t>(length), reader->size - reader->at);
  std::memcpy(out, reader->data + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

Probed gif_size(std::span<const std::uint8_t> bytes, BitmapFormat format) {
  GifProbeReader reader{bytes.data(), bytes.size()};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_probe_read, &error);
  if (gif == nullptr) {
    const char* text = GifErrorString(error);
    return std::unexpected(std::string(text ? text : "unknown GIF error"));
  }
  ImageProbe size{format, static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight)};
  DGifCloseFile(gif, &error);
  return size;
}

// --- WebP ---

const char* webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bad WebP bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED:
      return "WebP decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "WebP decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough WebP data";
    default:
      return "bad WebP header";
  }
}

Probed webp_size(std::span<const std::uint8_t> bytes, BitmapFormat format) {
  WebPBitstreamFeatures features{};
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(std::string(webp_status_text(status)));
  return ImageProbe{format, static_cast<std::uint32_t>(features.width),
                    static_cast<std::uint32_t>(features.height)};
}

Probed bitmap_size(BitmapFormat format, std::span<const std::uint8_t> bytes) {
  switch (format) {
    case BitmapFormat::png:
      return png_size(bytes, format);
    case BitmapFormat::jpeg:
      return jpeg_size(bytes, format);
    case BitmapFormat::gif:
      return gif_size(bytes, format);
    case BitmapFormat::webp:
      return webp_size(bytes, format);
  }
  return std::unexpected(std::string("not a bitmap"));
}

}  // namespace

std::expected<ImageProbe, std::string> probe_image(std::span<const std::uint8_t> bytes) {
  const auto format = sniff_bitmap(bytes);
  if (!format) return ImageProbe{};
  return bitmap_size(*format, bytes);
}

}  // namespace htmldraw::paint
