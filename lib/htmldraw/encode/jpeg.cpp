// JPEG with libjpeg-turbo's classic API, fed RGB rows made from the RGBA buffer.
#include "htmldraw/encode/jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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

bool is_opaque(const std::uint8_t* rgba, std::size_t pixels) {
  std::uint8_t all = 255;
  for (std::size_t i = 0; i < pixels; ++i) all &= rgba[i * 4 + 3];
  return all == 255;
}

// Everything that libjpeg may jump out of lives here, with no C++ objects that need unwinding.
bool compress(jpeg_compress_struct& info, ErrorManager& errors, const std::uint8_t* rgba, std::uint32_t width,
              std::uint32_t height, int quality, unsigned char** out, unsigned long* out_size, JSAMPLE* row) {
  if (setjmp(errors.jump)) return false;
  // A frame is nearly always opaque: then libjpeg-turbo reads the RGBA rows as they are, alpha ignored.
  const bool opaque = is_opaque(rgba, std::size_t{width} * height);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = opaque ? 4 : 3;
  info.in_color_space = opaque ? JCS_EXT_RGBA : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // 4:2:0: luma at full size, both chroma planes halved each way.
  info.comp_info[0].h_samp_factor = 2;
  info.comp_info[0].v_samp_factor = 2;
  info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
  info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* in = rgba + std::size_t{info.next_scanline} * width * 4;
    if (opaque) {
      JSAMPROW rows[] = {const_cast<JSAMPLE*>(in)};  // libjpeg only reads the rows it is given
      jpeg_write_scanlines(&info, rows, 1);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x, in += 4) {
      // Straight alpha over black.
      unsigned a = in[3];
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<JSAMPLE>((in[c] * a + 127) / 255);
    }
    JSAMPROW rows[] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  int quality) {
  if (std::string problem = check_size(rgba, width, height); !problem.empty())
    return std::unexpected(problem);
  if (quality < 1 || quality > 100)
    return std::unexpected("JPEG quality " + std::to_string(quality) + " isn't 1..100");

  std::vector<JSAMPLE> row(std::size_t{width} * 3);
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.output_message = on_message;
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool ok = compress(info, errors, rgba.data(), width, height, quality, &out, &out_size, row.data());
  jpeg_destroy_compress(&info);
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
  if (!ok) return std::unexpected(std::string("JPEG: ") + errors.message);
  return std::vector<std::uint8_t>(out, out + out_size);
}

}  // namespace htmldraw::encode
