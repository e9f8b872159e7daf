// The rows of the RGBA-to-I420 conversion: a row's luma, and a pair of rows' chroma, with the dither,
// worked by a plain loop or 32 pixels at a time with AVX2, the two giving the same bytes.
#pragma once

#include <cstdint>

#include "video/frame.h"

namespace kirova::video::i420 {

// How the rows are worked out.
enum class Way { plain, avx2 };

// AVX2 where this processor has it, else the plain loop.
Way best_way();
bool has(Way way);

// Luma of row y (its dither row is y % 8): `width` pixels of 4 bytes in `order`, into `out`.
void luma_row(Way way, const std::uint8_t* pixels, PixelOrder order, std::uint8_t* out, std::uint32_t width,
              std::uint32_t y);

// U and V of chroma row cy from picture rows 2·cy (`top`) and 2·cy + 1 (`bottom`), each 2 × chroma_width
// pixels: one U and one V byte per 2×2 block.
void chroma_row(Way way, const std::uint8_t* top, const std::uint8_t* bottom, PixelOrder order,
                std::uint8_t* u_out, std::uint8_t* v_out, std::uint32_t chroma_width, std::uint32_t cy);

}  // namespace kirova::video::i420
