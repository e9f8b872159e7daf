// The I420 rows both ways (the plain loop and AVX2) against the conversion's formula written out pixel by
// pixel: random and extreme pixels, both byte orders, every dither row, widths with and without tails.
#include "video/i420_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "care/dither.h"

namespace kirova::video::i420 {
namespace {

// A row's pixels: any byte at all, or only 0 and 255 (the sums' extremes), or near them.
enum class Pixels { random, extremes, near_extremes };

// Each byte, alpha included, uses one draw, and its low bit picks the end of the range. Near the
// extremes a draw of 7 is odd and gives 255 - 1 = 254, while 8 is even and gives 2. The same seed
// gives the same bytes again.
std::vector<std::uint8_t> pixels(Pixels kind, std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count * 4);
  for (auto& byte : bytes) {
    const auto r = static_cast<std::uint8_t>(random());
    byte = kind == Pixels::random     ? r
           : kind == Pixels::extremes ? (r & 1 ? 255 : 0)
                                      : (r & 1 ? 255 - r % 3 : r % 3);
  }
  return bytes;
}

struct Rgb {
  int r, g, b;
};

// Puts the channels in one order, so the formulas below are written once for both layouts.
Rgb rgb(const std::uint8_t* pixel, PixelOrder order) {
  return order == PixelOrder::rgba ? Rgb{pixel[0], pixel[1], pixel[2]} : Rgb{pixel[2], pixel[1], pixel[0]};
}

int dither(std::uint32_t row, std::uint32_t column) { return care::DITHER_MATRIX[row % 8][column % 8]; }

TEST(I420Rows, BothWaysGiveTheFormulasBytes) {
  // These lie below, at and just past 32 and 64, with longer rows that leave a remainder. Chroma
  // gets half of each, down to a single sample for width 2.
  const std::uint32_t widths[] = {2, 30, 32, 34, 64, 98, 1282};
  for (Way way : {Way::plain, Way::avx2}) {
    // Without AVX2 that way is passed over and the test still succeeds on the plain rows.
    if (!has(way)) {
      std::printf("no AVX2 here: only the plain rows are checked\n");
      continue;
    }
    for (PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra}) {
      for (Pixels kind : {Pixels::random, Pixels::extremes, Pixels::near_extremes}) {
        for (std::uint32_t width : widths) {
          const std::string name = std::string(way == Way::avx2 ? "avx2 " : "plain ") +
                                   (order == PixelOrder::bgra ? "bgra " : "rgba ") + "pixels " +
                                   std::to_string(static_cast<int>(kind)) + " width " + std::to_string(width);
          for (std::uint32_t y = 0; y < 16; y += 2) {
            // The seeds depend on width and row alone, so both ways and both orders read the same
            // bytes, while top and bottom differ.
            const auto top = pixels(kind, width, width * 31 + y),
                       bottom = pixels(kind, width, width * 31 + y + 1);
            std::vector<std::uint8_t> luma(width), u(width / 2), v(width / 2);
            luma_row(way, top.data(), order, luma.data(), width, y);
            for (std::uint32_t x = 0; x < width; ++x) {
              const Rgb p = rgb(&top[x * 4], order);
              const int expected =
                  (16829 * p.r + 33039 * p.g + 6416 * p.b + 1024 * dither(y, x) + 0x100200) >> 16;
              ASSERT_EQ(luma[x], expected) << name << " Y " << x << "," << y;
            }
            // As y goes from 0 to 14, cy runs from 3 to 10, which meets all eight matrix rows (3
            // to 7, then 0 to 2). Since cy isn't y / 2, a chroma row that took its dither from the
            // luma row would fail.
            const std::uint32_t cy = y / 2 + 3;  // any chroma row: its dither row is its own
            chroma_row(way, top.data(), bottom.data(), order, u.data(), v.data(), width / 2, cy);
            for (std::uint32_t cx = 0; cx < width / 2; ++cx) {
              int r = 0, g = 0, b = 0;
              for (const auto* row : {&top, &bottom}) {
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                  const Rgb p = rgb(&(*row)[(2 * cx + dx) * 4], order);
                  r += p.r, g += p.g, b += p.b;
                }
              }
              // 0x2000800 is 128 in 18-bit fixed point plus 2048, half of one matrix unit of 4096.
              // U and V share the term, so the same cell dithers both.
              const int term = 4096 * dither(cy, cx) + 0x2000800;
              ASSERT_EQ(u[cx], (-9714 * r - 19071 * g + 28785 * b + term) >> 18) << name << " U " << cx;
              ASSERT_EQ(v[cx], (28785 * r - 24104 * g - 4681 * b + term) >> 18) << name << " V " << cx;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kirova::video::i420
