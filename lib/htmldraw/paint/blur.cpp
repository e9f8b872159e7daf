// Three box blurs a direction stand in for a Gaussian (the sizes SVG's feGaussianBlur gives), each a
// running sum along a line, so the cost doesn't grow with the radius.
#include "htmldraw/paint/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace htmldraw::paint {
namespace {

struct BoxPass {
  int left, right;  // how many pixels before and after the one averaged
};

// d = ⌊s·3·√(2π)/4 + 0.5⌋; an odd d gives three centred boxes, an even d two boxes of d shifted
// half a pixel each way and a centred one of d + 1.
std::vector<BoxPass> passes_for(float sigma) {
  int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  if (d < 1) return {};
  if (d % 2 == 1) {
    int r = d / 2;
    return {{r, r}, {r, r}, {r, r}};
  }
  int h = d / 2;
  return {{h, h - 1}, {h - 1, h}, {h, h}};
}

// Division by the box size as a multiplication: sum · ⌈2³² / size⌉ >> 32.
struct Divider {
  std::uint64_t factor;
  std::uint32_t half;
  explicit Divider(int size) : factor(((std::uint64_t{1} << 32) + size - 1) / size), half(size / 2) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>(
        std::min<std::uint64_t>(255, (std::uint64_t{sum + half} * factor) >> 32));
  }
};

// One pass along each row: `channels` interleaved lines of bytes, through a padded copy so that the
// running sum needs no bounds checks.
void blur_rows(std::uint8_t* data, int width, int height, int stride, int channels, const BoxPass& pass,
               std::uint8_t outside, std::vector<std::uint8_t>& line) {
  int pad_left = pass.left + 1, pad_right = pass.right + 1;
  line.assign(static_cast<std::size_t>(width + pad_left + pad_right), outside);
  Divider divide(pass.left + pass.right + 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int c = 0; c < channels; ++c) {
      std::uint8_t* padded = line.data() + pad_left;
      for (int x = 0; x < width; ++x) padded[x] = row[x * channels + c];
      std::uint32_t sum = 0;
      for (int i = -pass.left; i <= pass.right; ++i) sum += padded[i];
      for (int x = 0; x < width; ++x) {
        row[x * channels + c] = divide(sum);
        sum += padded[x + pass.right + 1];
        sum -= padded[x - pass.left];
      }
    }
  }
}

// One pass down the columns, all at once row by row (the cache-friendly order), from a copy of the
// input.
void blur_columns(std::uint8_t* data, int width, int height, int stride, int channels, const BoxPass& pass,
                  std::uint8_t outside, std::vector<std::uint8_t>& copy, std::vector<std::uint32_t>& sums) {
  int bytes = width * channels;
  copy.resize(static_cast<std::size_t>(bytes) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(copy.data() + static_cast<std::size_t>(y) * bytes,
                data + static_cast<std::ptrdiff_t>(y) * stride, bytes);
  }
  auto source = [&](int y) -> const std::uint8_t* {
    return y < 0 || y >= height ? nullptr : copy.data() + static_cast<std::size_t>(y) * bytes;
  };
  sums.assign(bytes, 0);
  for (int i = -pass.left; i <= pass.right; ++i) {
    const std::uint8_t* row = source(i);
    for (int x = 0; x < bytes; ++x) sums[x] += row ? row[x] : outside;
  }
  Divider divide(pass.left + pass.right + 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < bytes; ++x) out[x] = divide(sums[x]);
    const std::uint8_t* in = source(y + pass.right + 1);
    const std::uint8_t* gone = source(y - pass.left);
    for (int x = 0; x < bytes; ++x) sums[x] += (in ? in[x] : outside) - (gone ? gone[x] : outside);
  }
}

}  // namespace

int blur_reach(float sigma) {
  if (!(sigma > 0)) return 0;
  return static_cast<int>(std::ceil(std::min(sigma, max_blur_sigma) * 3)) + 1;
}

void box_blur(std::uint8_t* data, int width, int height, int stride, int channels, float sigma,
              std::uint8_t outside) {
  if (!data || width <= 0 || height <= 0 || !(sigma > 0)) return;
  auto passes = passes_for(std::min(sigma, max_blur_sigma));
  std::vector<std::uint8_t> line, copy;
  std::vector<std::uint32_t> sums;
  for (const BoxPass& pass : passes) blur_rows(data, width, height, stride, channels, pass, outside, line);
  for (const BoxPass& pass : passes) {
    blur_columns(data, width, height, stride, channels, pass, outside, copy, sums);
  }
}

void box_blur_mirrored(std::uint8_t* data, int width, int height, int stride, float sigma) {
  if (!data || width <= 0 || height <= 0 || !(sigma > 0)) return;
  // Blurred in a copy padded by the blur's reach, the padding the edge pixels' mirror images.
  const int pad = blur_reach(sigma);
  const int w = width + 2 * pad, h = height + 2 * pad;
  auto mirror = [](int i, int size) {
    int period = 2 * size;
    i %= period;
    if (i < 0) i += period;
    return i < size ? i : period - 1 - i;
  };
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(mirror(y - pad, height)) * stride;
    std::uint8_t* out = padded.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < pad; ++x) std::memcpy(out + x * 4, row + mirror(x - pad, width) * 4, 4);
    std::memcpy(out + pad * 4, row, static_cast<std::size_t>(width) * 4);
    for (int x = pad + width; x < w; ++x) std::memcpy(out + x * 4, row + mirror(x - pad, width) * 4, 4);
  }
  box_blur(padded.data(), w, h, w * 4, 4, sigma);
  for (int y = 0; y < height; ++y) {
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                padded.data() + (static_cast<std::size_t>(y + pad) * w + pad) * 4,
                static_cast<std::size_t>(width) * 4);
  }
}

}  // namespace htmldraw::paint
