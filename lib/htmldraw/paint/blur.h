// A Gaussian blur approximated by three box blurs, for shadows and the blur filters.
#pragma once

#include <cstdint>

namespace htmldraw::paint {

// The largest standard deviation blurred, in device px: beyond it a blur over a canvas-sized layer
// looks the same.
inline constexpr float max_blur_sigma = 512;

// Blurs `height` rows of `width` pixels of `channels` bytes each (1 for an alpha mask, 4 for
// premultiplied ARGB) in place, as a Gaussian of standard deviation `sigma` px, with three box
// passes a direction as browsers do. Pixels beyond the edges count as `outside` in every byte.
void box_blur(std::uint8_t* data, int width, int height, int stride, int channels, float sigma,
              std::uint8_t outside = 0);

// The same over premultiplied ARGB, with the pixels beyond each edge those inside it mirrored.
void box_blur_mirrored(std::uint8_t* data, int width, int height, int stride, float sigma);

// How far a blur of `sigma` reaches beyond its source, in px.
int blur_reach(float sigma);

}  // namespace htmldraw::paint
