// PNG with libpng's simplified write API, straight-alpha RGBA in, bytes out.
#include "htmldraw/encode/png.h"

#include <png.h>

namespace htmldraw::encode {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected("a picture has no pixels");
  if (width > 1000000 || height > 1000000) return std::unexpected("a picture is too large");
  // Widening width first keeps the product out of 32-bit arithmetic: 40000 × 40000 × 4 is 6.4
  // billion, which would wrap there.
  if (rgba.size() != std::size_t{width} * height * 4) {
    return std::unexpected("the pixels hold " + std::to_string(rgba.size()) + " bytes, not " +
                           std::to_string(std::size_t{width} * height * 4));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // Given no buffer, libpng stores the byte count it needs in size; the second call then reads
  // size as the room in out. A row stride of 0 means tightly packed rows, the layout the length
  // check above assumes.
  png_alloc_size_t size = 0;
  // The first call only measures.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  // The second call leaves in size the bytes it wrote, so the vector ends there.
  out.resize(size);
  return out;
}

}  // namespace htmldraw::encode
