// Rows of RGBA (or BGRA) to I420: BT.601 limited range, coefficients scaled by 65536, an 8x8 Bayer
// dither; integer arithmetic only, so the AVX2 rows give exactly the plain loop's bytes.
#include "video/i420_rows.h"

#include <array>
#include <bit>
#include <cstring>

#include "care/dither.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kirova::video::i420 {
namespace {

// A pixel's four bytes as one little-endian word: the first byte in the low bits.
static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

inline std::uint32_t pixel_word(const std::uint8_t* pixel) {
  std::uint32_t w;
  std::memcpy(&w, pixel, 4);
  return w;
}

// The dither term of each column of a matrix row, which repeats every 8 columns (or chroma columns).
using Terms = std::array<std::int32_t, 8>;

Terms terms_of(std::uint32_t row, std::int32_t scale, std::int32_t offset) {
  Terms terms;
  for (std::size_t x = 0; x < 8; ++x) terms[x] = scale * care::DITHER_MATRIX[row % 8][x] + offset;
  return terms;
}

Terms luma_terms(std::uint32_t y) { return terms_of(y, 1024, 0x100200); }
Terms chroma_terms(std::uint32_t cy) { return terms_of(cy, 4096, 0x2000800); }

// R and B sit at bit `red` and `blue` of a pixel's word: 0 and 16 for RGBA bytes, 16 and 0 for BGRA.
template <int red, int blue>
inline std::uint8_t luma(std::uint32_t w, std::int32_t term) {
  const std::int32_t r = (w >> red) & 0xFF, g = (w >> 8) & 0xFF, b = (w >> blue) & 0xFF;
  return static_cast<std::uint8_t>((16829 * r + 33039 * g + 6416 * b + term) >> 16);
}

template <int red, int blue>
void plain_luma(const std::uint8_t* pixels, std::uint8_t* out, std::uint32_t from, std::uint32_t width,
                const Terms& terms) {
  for (std::uint32_t x = from; x < width; ++x)
    out[x] = luma<red, blue>(pixel_word(pixels + std::size_t{x} * 4), terms[x % 8]);
}

template <int red, int blue>
void plain_chroma(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* u_out,
                  std::uint8_t* v_out, std::uint32_t from, std::uint32_t chroma_width, const Terms& terms) {
  for (std::uint32_t cx = from; cx < chroma_width; ++cx) {
    const std::size_t at = std::size_t{cx} * 8;
    const std::uint32_t a = pixel_word(top + at), b = pixel_word(top + at + 4), c = pixel_word(bottom + at),
                        d = pixel_word(bottom + at + 4);
    const auto sum = [&](int shift) {
      return static_cast<std::int32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                                       ((d >> shift) & 0xFF));
    };
    const std::int32_t r = sum(red), g = sum(8), bl = sum(blue), term = terms[cx % 8];
    // Both numerators stay in [0, 2^31): signed 32-bit arithmetic with an arithmetic shift is exact.
    u_out[cx] = static_cast<std::uint8_t>((-9714 * r - 19071 * g + 28785 * bl + term) >> 18);
    v_out[cx] = static_cast<std::uint8_t>((28785 * r - 24104 * g - 4681 * bl + term) >> 18);
  }
}

#if defined(__x86_64__)
// Luma 32 pixels at a time; returns the pixels done (a multiple of 32), the rest left to the plain loop.
// Each pixel's bytes are spread to 16-bit words as (B, G, R, G), so one multiply-add of word pairs with
// (6416, 16519, 16829, 16520) gives its sum in two halves: 16519 + 16520 is G's 33039, which doesn't fit
// a signed word. The sums are exact, so the bytes are the plain loop's.
__attribute__((target("avx2"))) std::uint32_t avx2_luma(const std::uint8_t* pixels, bool bgra,
                                                        std::uint8_t* out, std::uint32_t width,
                                                        const Terms& terms) {
  const char b0 = bgra ? 0 : 2, r0 = bgra ? 2 : 0;
  const __m256i low = _mm256_setr_epi8(b0, -1, 1, -1, r0, -1, 1, -1, b0 + 4, -1, 5, -1, r0 + 4, -1, 5, -1, b0,
                                       -1, 1, -1, r0, -1, 1, -1, b0 + 4, -1, 5, -1, r0 + 4, -1, 5, -1);
  const __m256i high = _mm256_add_epi8(
      low, _mm256_and_si256(_mm256_cmpgt_epi8(low, _mm256_set1_epi8(-1)), _mm256_set1_epi8(8)));
  const __m256i weights = _mm256_setr_epi16(6416, 16519, 16829, 16520, 6416, 16519, 16829, 16520, 6416, 16519,
                                            16829, 16520, 6416, 16519, 16829, 16520);
  const __m256i dither = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(terms.data()));
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i eight[4];  // the luma of pixels x + 8k .. x + 8k + 7 as 32-bit values
    for (int k = 0; k < 4; ++k) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + (std::size_t{x} + 8 * k) * 4));
      const __m256i first = _mm256_madd_epi16(_mm256_shuffle_epi8(v, low), weights);
      const __m256i second = _mm256_madd_epi16(_mm256_shuffle_epi8(v, high), weights);
      eight[k] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(first, second), dither), 16);
    }
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(eight[0], eight[1]), _mm256_packus_epi32(eight[2], eight[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, in_order));
  }
  return x;
}

// Chroma 16 blocks (32 pixels of both rows) at a time; returns the blocks done. The two rows' pixels are
// added as 16-bit words, multiplied and added in pairs with the weights of U and of V, and the sums of a
// block's pixels gathered with horizontal adds: exact sums, so the bytes are the plain loop's.
__attribute__((target("avx2"))) std::uint32_t avx2_chroma(const std::uint8_t* top, const std::uint8_t* bottom,
                                                          bool bgra, std::uint8_t* u_out, std::uint8_t* v_out,
                                                          std::uint32_t chroma_width, const Terms& terms) {
  const short ub = 28785, ug = -19071, ur = -9714, vb = -4681, vg = -24104, vr = 28785;
  const short u0 = bgra ? ub : ur, u2 = bgra ? ur : ub, v0 = bgra ? vb : vr, v2 = bgra ? vr : vb;
  const __m256i u_weights = _mm256_setr_epi16(u0, ug, u2, 0, u0, ug, u2, 0, u0, ug, u2, 0, u0, ug, u2, 0);
  const __m256i v_weights = _mm256_setr_epi16(v0, vg, v2, 0, v0, vg, v2, 0, v0, vg, v2, 0, v0, vg, v2, 0);
  // A group of four blocks comes out as (U, U, V, V | U, U, V, V) of blocks (0, 1 | 2, 3).
  const __m256i dither[2] = {
      _mm256_setr_epi32(terms[0], terms[1], terms[0], terms[1], terms[2], terms[3], terms[2], terms[3]),
      _mm256_setr_epi32(terms[4], terms[5], terms[4], terms[5], terms[6], terms[7], terms[6], terms[7])};
  const __m256i zero = _mm256_setzero_si256();
  const __m256i split = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15, 0, 1, 8, 9, 4,
                                         5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15);
  std::uint32_t cx = 0;
  for (; cx + 16 <= chroma_width; cx += 16) {
    __m256i four[4];
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = (std::size_t{cx} * 2 + 8 * k) * 4;
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + at));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + at));
      // Columns 0, 1 | 4, 5 and 2, 3 | 6, 7 of the eight, both rows added.
      const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero));
      const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero));
      const __m256i u =
          _mm256_hadd_epi32(_mm256_madd_epi16(low, u_weights), _mm256_madd_epi16(high, u_weights));
      const __m256i v =
          _mm256_hadd_epi32(_mm256_madd_epi16(low, v_weights), _mm256_madd_epi16(high, v_weights));
      four[k] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(u, v), dither[k % 2]), 18);
    }
    // Bytes (U0 U1 V0 V1 U4 U5 V4 V5 U8 ..| U2 U3 V2 V3 ..), then U0..U7 V0..V7 | U8..U15 V8..V15.
    __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(four[0], four[1]), _mm256_packus_epi32(four[2], four[3]));
    bytes = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(bytes, 0xD8), split);
    bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u_out + cx), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v_out + cx), _mm256_extracti128_si256(bytes, 1));
  }
  return cx;
}
#endif

}  // namespace

bool has(Way way) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return way == Way::plain || avx2;
#else
  return way == Way::plain;
#endif
}

Way best_way() { return has(Way::avx2) ? Way::avx2 : Way::plain; }

void luma_row(Way way, const std::uint8_t* pixels, PixelOrder order, std::uint8_t* out, std::uint32_t width,
              std::uint32_t y) {
  const Terms terms = luma_terms(y);
  const bool bgra = order == PixelOrder::bgra;
  std::uint32_t done = 0;
#if defined(__x86_64__)
  if (way == Way::avx2) done = avx2_luma(pixels, bgra, out, width, terms);
#endif
  (bgra ? plain_luma<16, 0> : plain_luma<0, 16>)(pixels, out, done, width, terms);
}

void chroma_row(Way way, const std::uint8_t* top, const std::uint8_t* bottom, PixelOrder order,
                std::uint8_t* u_out, std::uint8_t* v_out, std::uint32_t chroma_width, std::uint32_t cy) {
  const Terms terms = chroma_terms(cy);
  const bool bgra = order == PixelOrder::bgra;
  std::uint32_t done = 0;
#if defined(__x86_64__)
  if (way == Way::avx2) done = avx2_chroma(top, bottom, bgra, u_out, v_out, chroma_width, terms);
#endif
  (bgra ? plain_chroma<16, 0> : plain_chroma<0, 16>)(top, bottom, u_out, v_out, done, chroma_width, terms);
}

}  // namespace kirova::video::i420
