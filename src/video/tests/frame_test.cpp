// RGBA to I420: the worked values of the colour conversion and dither, the plane layout, the size check.
#include "video/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace kirova::video {
namespace {

// Checks the conversion of RGBA pixels to I420 by working out the expected bytes here and
// comparing them with what the conversion returns. The expected values are fixed-point sums plus a
// dither term from this 8×8 matrix, which holds 0 to 63 once each and is indexed row first, by the
// coordinates of the plane being checked. Uniform colours and seeded random pixels test the whole
// conversion, which then serves as the reference for converting some rows into an older picture.
// Refused sizes and row ranges, and a JPEG made on first read, are covered too.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Pixels are packed with no padding between rows. The count is widened to std::size_t before it is
// multiplied, so the product isn't formed in 32 bits.
std::vector<std::uint8_t> uniform(std::uint32_t width, std::uint32_t height,
                                  std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return pixels;
}

// What a plane should hold at (x, y), given the matrix value there.
using Expect = int (*)(int dither);

// A null `y`, `u` or `v` leaves that plane unchecked for the colour. The expectations must be
// lambdas without captures, since only those convert to a plain function pointer.
struct ColourCase {
  const char* name;
  std::array<std::uint8_t, 4> rgba;
  Expect y, u, v;
};

TEST(RgbaToI420, UniformColoursGiveTheWorkedValues) {
  // Grey 128 in luma: 56284 × 128 + 512 is 109 steps of 65536 with 61440 left over. Each matrix
  // unit adds 1024, so d = 3 reaches 64512 and stays at 16 + 109 = 125, while d = 4 reaches 65536
  // and gives 126. White leaves 548 over, so even d = 63, adding 64512, can't lift it past 235.
  const ColourCase cases[] = {
      {"black", {0, 0, 0, 255}, [](int) { return 16; }, [](int) { return 128; }, [](int) { return 128; }},
      {"white",
       {255, 255, 255, 255},
       [](int) { return 235; },
       [](int) { return 128; },
       [](int) { return 128; }},
      {"grey 128", {128, 128, 128, 255}, [](int d) { return d <= 3 ? 125 : 126; }, nullptr, nullptr},
      {"red", {255, 0, 0, 255}, nullptr, [](int d) { return d >= 51 ? 91 : 90; }, [](int) { return 240; }},
      {"blue", {0, 0, 255, 255}, nullptr, [](int) { return 240; }, nullptr},
  };
  // At this size the luma plane meets each matrix cell 16 times and the 16×16 chroma planes meet
  // each 4 times, so both sides of every threshold above are reached.
  constexpr std::uint32_t kWidth = 32, kHeight = 32;
  for (const auto& c : cases) {
    auto frame = rgba_to_i420({}, uniform(kWidth, kHeight, c.rgba), kWidth, kHeight);
    ASSERT_TRUE(frame) << c.name;
    const I420Picture& p = *frame->yuv;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        if (c.y) {
          ASSERT_EQ(p.y()[y * p.y_stride() + x], c.y(kBayer[y % 8][x % 8]))
              << c.name << " Y " << x << "," << y;
        }
      }
    }
    for (std::uint32_t y = 0; y < kHeight / 2; ++y) {
      for (std::uint32_t x = 0; x < kWidth / 2; ++x) {
        // Chroma looks its dither up by chroma coordinates, not by those of the luma pixels it
        // covers: chroma (1, 0) covers luma columns 2 and 3 but takes matrix value 32, not 8.
        const int d = kBayer[y % 8][x % 8];
        // Red's U is 90 steps of 262144 with 55240 left over, and each matrix unit adds 4096. With
        // d = 50 the sum is 260040, still 90; with d = 51 it is 264136, which gives 91.
        if (c.u) {
          ASSERT_EQ(p.u()[y * p.chroma_stride() + x], c.u(d)) << c.name << " U " << x << "," << y;
        }
        if (c.v) {
          ASSERT_EQ(p.v()[y * p.chroma_stride() + x], c.v(d)) << c.name << " V " << x << "," << y;
        }
      }
    }
  }
}

TEST(RgbaToI420, StaysWithinOneStepOfTheExactBt601Values) {
  constexpr std::uint32_t kWidth = 64, kHeight = 16;
  // The fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
  auto frame = rgba_to_i420({}, pixels, kWidth, kHeight);
  ASSERT_TRUE(frame);
  auto at = [&](std::uint32_t x, std::uint32_t y, int channel) {
    return pixels[(y * kWidth + x) * 4 + channel];
  };
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      double exact = 16 + (65.481 * at(x, y, 0) + 128.553 * at(x, y, 1) + 24.966 * at(x, y, 2)) / 255;
      // Dither moves the point at which a value rounds up, so a byte may lie on either side of the
      // exact value but less than one whole step away. A tolerance of half a step, as for plain
      // rounding, would fail.
      EXPECT_LE(std::abs(frame->yuv->y()[y * kWidth + x] - exact), 1.0) << x << "," << y;
    }
  }
  for (std::uint32_t y = 0; y < kHeight / 2; ++y) {
    for (std::uint32_t x = 0; x < kWidth / 2; ++x) {
      double r = 0, g = 0, b = 0;
      // Each chroma sample stands for the unweighted mean of a 2×2 block, hence the quarter given
      // to each of its four pixels.
      for (auto [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
        r += at(2 * x + dx, 2 * y + dy, 0) / 4.0;
        g += at(2 * x + dx, 2 * y + dy, 1) / 4.0;
        b += at(2 * x + dx, 2 * y + dy, 2) / 4.0;
      }
      double u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
      double v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
      EXPECT_LE(std::abs(frame->yuv->u()[y * (kWidth / 2) + x] - u), 1.0) << x << "," << y;
      EXPECT_LE(std::abs(frame->yuv->v()[y * (kWidth / 2) + x] - v), 1.0) << x << "," << y;
    }
  }
}

// The conversion pixel by pixel, byte for byte as the worked values define it: the vectorised rows must
// give exactly this, tails of rows that aren't a multiple of the vector width included.
TEST(RgbaToI420, EveryPixelMatchesTheScalarFormula) {
  // Each width is even, as halved chroma needs. 2 leaves a single chroma sample in a row, while 38
  // and 1282 are 6 and 2 pixels past a multiple of 32, so they end in a short tail.
  for (std::uint32_t width : {2u, 38u, 1282u}) {
    // 18 rows run through the matrix twice and begin a third time; the 9 chroma rows wrap round it
    // once.
    constexpr std::uint32_t kHeight = 18;
    std::mt19937 random(width);
    std::vector<std::uint8_t> pixels(std::size_t{width} * kHeight * 4);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    auto frame = rgba_to_i420({}, pixels, width, kHeight);
    ASSERT_TRUE(frame);
    auto at = [&](std::uint32_t x, std::uint32_t y, int channel) -> int {
      return pixels[(std::size_t{y} * width + x) * 4 + channel];
    };
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const int d = kBayer[y % 8][x % 8];
        // 0x100200 is the offset 16 in 16-bit fixed point plus 512, half a matrix unit. Together
        // with 1024 × d the dither adds between 512 and 65024, always less than one step of 65536,
        // so black stays at 16 for each d.
        const int expected =
            (16829 * at(x, y, 0) + 33039 * at(x, y, 1) + 6416 * at(x, y, 2) + 1024 * d + 0x100200) >> 16;
        ASSERT_EQ(frame->yuv->y()[y * width + x], expected) << width << " Y " << x << "," << y;
      }
    }
    for (std::uint32_t y = 0; y < kHeight / 2; ++y) {
      for (std::uint32_t x = 0; x < width / 2; ++x) {
        // The four pixels are summed and not divided: the shift by 18 instead of 16 takes in the
        // division by 4, which loses no low bits. The dither unit grows to match, from 1024 to
        // 4096.
        int r = 0, g = 0, b = 0;
        for (auto [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
          r += at(2 * x + dx, 2 * y + dy, 0);
          g += at(2 * x + dx, 2 * y + dy, 1);
          b += at(2 * x + dx, 2 * y + dy, 2);
        }
        const int d = kBayer[y % 8][x % 8];
        const std::size_t i = std::size_t{y} * (width / 2) + x;
        // The lowest sum, from four pixels with red and green at 255 and no blue, is 33556480 -
        // 29360700 = 4195780. It is still positive and gives 16, so the shift never sees a
        // negative number.
        ASSERT_EQ(frame->yuv->u()[i], (-9714 * r - 19071 * g + 28785 * b + 4096 * d + 0x2000800) >> 18)
            << width << " U " << x << "," << y;
        ASSERT_EQ(frame->yuv->v()[i], (28785 * r - 24104 * g - 4681 * b + 4096 * d + 0x2000800) >> 18)
            << width << " V " << x << "," << y;
      }
    }
  }
}

TEST(RgbaToI420, PlanesFollowEachOtherWithHalfStrides) {
  // 16x2: red on the left half, blue on the right.
  constexpr std::uint32_t kWidth = 16, kHeight = 2;
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // The colours meet at column 8, an even one, so no 2×2 block mixes them: chroma columns 0 to
      // 3 are pure red and 4 to 7 pure blue.
      std::array<std::uint8_t, 4> p =
          x < 8 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
  }
  auto frame = rgba_to_i420({0xFF, 0xD8}, pixels, kWidth, kHeight);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->jpeg, (std::vector<std::uint8_t>{0xFF, 0xD8}));
  const I420Picture& p = *frame->yuv;
  // Y takes 16 × 2 = 32 bytes, then U and V take 8 × 1 each, so U starts at 32 and V at 40, with
  // no padding between the planes.
  ASSERT_EQ(p.bytes.size(), 16u * 2 + 8 + 8);
  EXPECT_EQ(p.u(), p.bytes.data() + 32);
  EXPECT_EQ(p.v(), p.bytes.data() + 40);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(p.v()[x], 240) << x;
  for (int x = 4; x < 8; ++x) EXPECT_EQ(p.u()[x], 240) << x;
  // Red's U on the left half, blue's V on the right: never 240.
  for (int x = 0; x < 4; ++x) EXPECT_LT(p.u()[x], 100) << x;
  // Blue's V is 109 or 110 depending on the dither, well below the limit.
  for (int x = 4; x < 8; ++x) EXPECT_LT(p.v()[x], 120) << x;
}

TEST(RgbaToI420, AlphaIsNotRead) {
  constexpr std::uint32_t kWidth = 16, kHeight = 8;
  std::mt19937 random(3);
  std::vector<std::uint8_t> opaque(std::size_t{kWidth} * kHeight * 4);
  for (auto& byte : opaque) byte = static_cast<std::uint8_t>(random());
  auto clear = opaque;
  // The copy was taken before this loop, so the two buffers share their colour bytes and differ in
  // each fourth byte.
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255, clear[i] = 0;
  EXPECT_EQ(rgba_to_i420({}, opaque, kWidth, kHeight)->yuv->bytes,
            rgba_to_i420({}, clear, kWidth, kHeight)->yuv->bytes);
}

TEST(RgbaToI420, SizeCheck) {
  EXPECT_EQ(rgba_to_i420({}, std::vector<std::uint8_t>(3'686'400), 1280, 720)->yuv->bytes.size(), 1'382'400u);

  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    const char* message;
  };
  // The third case passes exactly the bytes its message asks for and must still be refused, so a
  // length check alone isn't enough; its height is odd. The two huge sizes pass an empty buffer on
  // purpose: a product wrapped to 0 would match its length and let the frame through.
  const Case cases[] = {
      {1280, 720, 3'686'399, "a 1280×720 frame needs 3686400 bytes, got 3686399"},
      {1281, 720, 3'686'400, "a 1281×720 frame needs 3689280 bytes, got 3686400"},
      {1280, 721, 3'691'520, "a 1280×721 frame needs 3691520 bytes, got 3691520"},
      // 2^34 bytes: 0 in 32-bit arithmetic.
      {65536, 65536, 0, "a 65536×65536 frame needs 17179869184 bytes, got 0"},
      // 2^64 bytes: 0 even in 64-bit arithmetic.
      {2147483648u, 2147483648u, 0, "a 2147483648×2147483648 frame needs 18446744073709551616 bytes, got 0"},
  };
  for (const auto& c : cases) {
    auto frame = rgba_to_i420({}, std::vector<std::uint8_t>(c.bytes), c.width, c.height);
    ASSERT_FALSE(frame) << c.message;
    EXPECT_EQ(frame.error().to_string(), c.message);
  }
}

// Rows converted into an older picture equal the whole conversion of the new pixels, the rows outside
// left as they were.
TEST(ConvertI420Rows, ChangedRowsMatchAWholeConversion) {
  const std::uint32_t width = 48, height = 20;
  std::mt19937 random(7);
  std::vector<std::uint8_t> before(std::size_t{width} * height * 4), after;
  for (auto& byte : before) byte = static_cast<std::uint8_t>(random());
  struct Case {
    std::uint32_t first, end;
  };
  // The ranges are half open and cover the top, middle and bottom rows, the whole picture, and
  // 6..6, which is empty: it must succeed and change nothing.
  for (const Case& c : {Case{0, 2}, Case{4, 12}, Case{18, 20}, Case{0, 20}, Case{6, 6}}) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end));
    after = before;
    for (std::size_t i = std::size_t{c.first} * width * 4; i < std::size_t{c.end} * width * 4; ++i)
      after[i] = static_cast<std::uint8_t>(random());
    // The picture is copied out of the frame so that rows can be written into it. It starts from
    // the old pixels; since `after` differs from them only inside the range, a correct update
    // equals the whole conversion.
    auto picture = *rgba_to_i420({}, before, width, height)->yuv;
    ASSERT_TRUE(convert_i420_rows(after, picture, c.first, c.end));
    const auto whole = rgba_to_i420({}, after, width, height)->yuv->bytes;
    EXPECT_EQ(picture.bytes, whole);
    // The same rows from a buffer that holds them alone.
    auto from_strip = *rgba_to_i420({}, before, width, height)->yuv;
    const std::vector<std::uint8_t> strip(after.begin() + std::ptrdiff_t{c.first} * width * 4,
                                          after.begin() + std::ptrdiff_t{c.end} * width * 4);
    // The strip's first row is picture row `first`, and the dither must follow the picture's row:
    // for 4..12 the strip's row 0 takes matrix row 4, or the bytes would differ.
    ASSERT_TRUE(convert_i420_strip(strip, from_strip, c.first, c.end));
    EXPECT_EQ(from_strip.bytes, whole);
    // And from rows lying apart, in either byte order.
    for (const PixelOrder order : {PixelOrder::rgba, PixelOrder::bgra}) {
      std::vector<std::vector<std::uint8_t>> rows;
      std::vector<const std::uint8_t*> pointers;
      for (std::uint32_t y = c.first; y < c.end; ++y) {
        rows.emplace_back(after.begin() + std::ptrdiff_t{y} * width * 4,
                          after.begin() + std::ptrdiff_t{y + 1} * width * 4);
        // Swapping red and blue in the data while naming the order bgra describes the same
        // colours, so the result must be the same picture.
        if (order == PixelOrder::bgra) {
          for (std::size_t i = 0; i < rows.back().size(); i += 4)
            std::swap(rows.back()[i], rows.back()[i + 2]);
        }
      }
      // The pointers own nothing; `rows` has to live until the conversion below has read through
      // them.
      for (const auto& row : rows) pointers.push_back(row.data());
      auto from_list = *rgba_to_i420({}, before, width, height)->yuv;
      ASSERT_TRUE(convert_i420_row_list(pointers, order, from_list, c.first, c.end));
      EXPECT_EQ(from_list.bytes, whole);
    }
  }
  auto picture = *rgba_to_i420({}, before, width, height)->yuv;
  EXPECT_FALSE(convert_i420_rows(before, picture, 1, 4)) << "odd rows split a chroma row";
  // The range ends at 22, past the picture's 20 rows.
  EXPECT_FALSE(convert_i420_rows(before, picture, 4, 22));
  // 8 bytes are two pixels, where this call expects a buffer of the whole picture.
  EXPECT_FALSE(convert_i420_rows(std::vector<std::uint8_t>(8), picture, 0, 2));
  EXPECT_FALSE(convert_i420_strip(std::vector<std::uint8_t>(std::size_t{width} * 4), picture, 0, 2))
      << "a strip shorter than its rows";
  const std::vector<const std::uint8_t*> one(1, before.data());
  EXPECT_FALSE(convert_i420_row_list(one, PixelOrder::rgba, picture, 0, 2)) << "fewer rows than asked for";
}

// A JPEG made when first read is made once, whoever reads it, and a copy of the frame shares it.
TEST(FrameJpeg, IsMadeOnceWhenFirstRead) {
  int made = 0;
  const FrameJpeg later = FrameJpeg::when_read([&made] {
    ++made;
    return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};
  });
  EXPECT_EQ(made, 0);
  // Copied before anything is read, so the test shows that the copies share the making itself and
  // not just a finished result. The read through `copy` makes the JPEG, and the one through
  // `later` must find it made.
  const FrameJpeg copy = later;
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(later.bytes(), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(FrameJpeg().empty());
  EXPECT_EQ(FrameJpeg({1, 2}), (std::vector<std::uint8_t>{1, 2}));
}

}  // namespace
}  // namespace kirova::video
