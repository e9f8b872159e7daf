// picture-difference: two PNG pictures composited over white and compared over the area they share.
// Prints one JSON object: the mean channel difference (0..255), the share of pixels whose largest channel
// difference is above 32, and the RMSE of the channels as 0..1.
//   picture-difference OURS.png THEIRS.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha
};

std::optional<Picture> read_png(const char* path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) {
    std::fprintf(stderr, "picture-difference: %s: %s\n", path, png.message);
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGBA;
  Picture picture{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, picture.rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "picture-difference: %s: %s\n", path, png.message);
    png_image_free(&png);
    return std::nullopt;
  }
  return picture;
}

// A channel over white, the canvas colour the browser starts from.
int over_white(const std::uint8_t* pixel, int channel) {
  const int a = pixel[3];
  return (pixel[channel] * a + 255 * (255 - a)) / 255;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: picture-difference OURS.png THEIRS.png\n", stderr);
    return 2;
  }
  auto ours = read_png(argv[1]);
  auto theirs = read_png(argv[2]);
  if (!ours || !theirs) return 1;
  const std::uint32_t width = std::min(ours->width, theirs->width);
  const std::uint32_t height = std::min(ours->height, theirs->height);
  if (width == 0 || height == 0) {
    std::fputs("picture-difference: a picture is empty\n", stderr);
    return 1;
  }
  std::uint64_t total = 0, squares = 0, differing = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* a = ours->rgba.data() + std::size_t(y) * ours->width * 4;
    const std::uint8_t* b = theirs->rgba.data() + std::size_t(y) * theirs->width * 4;
    for (std::uint32_t x = 0; x < width; ++x, a += 4, b += 4) {
      int largest = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(over_white(a, c) - over_white(b, c));
        largest = std::max(largest, d);
        total += std::uint64_t(d);
        squares += std::uint64_t(d * d);
      }
      if (largest > 32) ++differing;
    }
  }
  const double count = double(width) * height;
  std::printf("{\"mean\": %.17g, \"share\": %.17g, \"rmse\": %.17g}\n", double(total) / (count * 3),
              double(differing) / count, std::sqrt(double(squares) / (count * 3)) / 255);
  return 0;
}
