// check_image: content sniffing and header reads with libpng, libjpeg-turbo, giflib and libwebp, so a
// picture's size is known before the renderer's loader decodes (and allocates) it.
#include "render/image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace kirova::render {

namespace {

using htmldraw::paint::BitmapFormat;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using SizeResult = std::expected<Size, std::string>;

// --- PNG ---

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
  png_set_chunk_malloc_max(png, DECODER_ALLOCATION_LIMIT);
  // The side limit is ours to report, so libpng's own (lower) defaults are lifted to the format's.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, &reader, png_read_memory);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

SizeResult png_size(const std::vector<std::uint8_t>& bytes) {
  PngReader reader{bytes.data(), bytes.size()};
  png_uint_32 width = 0, height = 0;
  if (!png_header(reader, width, height)) return std::unexpected(std::string(reader.message));
  return Size{width, height};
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

bool jpeg_header(const std::vector<std::uint8_t>& bytes, JpegErrors& errors, unsigned& width,
                 unsigned& height) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.output_message = jpeg_quiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = static_cast<long>(DECODER_ALLOCATION_LIMIT);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  width = info.image_width;
  height = info.image_height;
  jpeg_destroy_decompress(&info);
  return true;
}

SizeResult jpeg_size(const std::vector<std::uint8_t>& bytes) {
  JpegErrors errors{};
  unsigned width = 0, height = 0;
  if (!jpeg_header(bytes, errors, width, height)) return std::unexpected(std::string(errors.message));
  return Size{width, height};
}

// --- GIF ---

struct GifReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

int gif_read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<GifReader*>(gif->UserData);
  std::size_t n = std::min(static_cast<std::size_t>(length), reader->size - reader->at);
  std::memcpy(out, reader->data + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

SizeResult gif_size(const std::vector<std::uint8_t>& bytes) {
  GifReader reader{bytes.data(), bytes.size()};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read_memory, &error);
  if (gif == nullptr) {
    const char* text = GifErrorString(error);
    return std::unexpected(std::string(text ? text : "unknown GIF error"));
  }
  Size size{static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight)};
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

SizeResult webp_size(const std::vector<std::uint8_t>& bytes) {
  WebPBitstreamFeatures features{};
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(std::string(webp_status_text(status)));
  return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

SizeResult bitmap_size(BitmapFormat format, const std::vector<std::uint8_t>& bytes) {
  switch (format) {
    case BitmapFormat::png:
      return png_size(bytes);
    case BitmapFormat::jpeg:
      return jpeg_size(bytes);
    case BitmapFormat::gif:
      return gif_size(bytes);
    case BitmapFormat::webp:
      return webp_size(bytes);
  }
  return std::unexpected(std::string("not a bitmap"));
}

// --- SVG ---

// True when the document's first element is <svg>, after an optional byte order mark, XML declaration,
// processing instructions, comments, a doctype and whitespace.
bool looks_like_svg(const std::vector<std::uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  for (;;) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    text.remove_prefix(first);
    std::string_view close;
    if (text.starts_with("<?")) {
      close = "?>";
    } else if (text.starts_with("<!--")) {
      close = "-->";
    } else if (text.starts_with("<!")) {
      close = ">";
    } else {
      break;
    }
    const auto end = text.find(close, 2);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + close.size());
  }
  if (!text.starts_with("<svg") || text.size() == 4) return false;
  const char after = text[4];
  return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' || after == '\n';
}

}  // namespace

base::Result<CheckedImage> check_image(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > MAX_IMAGE_BYTES) {
    return base::fail(
        fmt::format("{} bytes is more than the {} MB an image may be", bytes.size(), MAX_IMAGE_MB));
  }
  if (auto bitmap = htmldraw::paint::sniff_bitmap(bytes)) {
    auto size = bitmap_size(*bitmap, bytes);
    if (!size) return base::fail(fmt::format("doesn't decode: {}", size.error()));
    if (size->width > MAX_IMAGE_SIDE || size->height > MAX_IMAGE_SIDE) {
      return base::fail(fmt::format("{}\u00d7{} px is bigger than {} px a side", size->width, size->height,
                                    MAX_IMAGE_SIDE));
    }
  } else if (!looks_like_svg(bytes)) {
    // The SVG loader would take any well-formed XML; a page or a text file is no picture.
    return base::fail("doesn't decode: not a PNG, JPEG, GIF, WebP or SVG picture");
  }
  auto image = htmldraw::paint::load_image(bytes);
  if (!image) return base::fail(fmt::format("doesn't decode: {}", image.error()));
  return CheckedImage{std::move(*image), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
}

}  // namespace kirova::render
