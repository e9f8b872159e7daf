// Applying care to RGBA frames: shifts with edge replication, dithered dimming, and size checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "care/care.h"
#include "care/dither.h"

namespace kirova::care {
namespace {

// Each pixel names its place: R, G = column (low, high byte), B = row, A = 255 - row.
std::vector<std::uint8_t> numbered(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(x >> 8);
      p[2] = static_cast<std::uint8_t>(y);
      p[3] = static_cast<std::uint8_t>(255 - y);
    }
  }
  return pixels;
}

TEST(Apply, ShiftReplicatesTheEdgeItUncovers) {
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {
      {2, 0, 1280, 4},      {0, -1, 16, 9},
      {1, -1, 9, 7},        {2, 0, 9, 7},
      {1, 1, 9, 7},         {0, 2, 9, 7},
      {-1, 1, 9, 7},        {-2, 0, 9, 7},
      {-1, -1, 9, 7},       {2, 2, 3, 3},
      {-2, -2, 3, 3},       {1, 1, 2, 2},
      {5, -3, 6, 4},  // largest shifts that still fit
      {2, 1, 2, 1},         {-2, 0, 1, 5},
      {3, -4, 3, 4},  // as large as the frame: that axis stays
      {INT32_MIN, 1, 4, 4}, {INT32_MAX, INT32_MIN, 4, 4},
  };
  for (const Case& c : cases) {
    const auto before = numbered(c.width, c.height);
    auto after = before;
    ASSERT_TRUE(apply(CareFrame{c.x, c.y, 100}, after, c.width, c.height));
    const auto source = [](std::int64_t d, std::int64_t at, std::uint32_t size) {
      if (d <= -std::int64_t{size} || d >= std::int64_t{size}) return at;
      return std::clamp<std::int64_t>(at - d, 0, size - 1);
    };
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const auto sx = source(c.x, x, c.width);
        const auto sy = source(c.y, y, c.height);
        const auto* want = &before[(sy * c.width + sx) * 4];
        const auto* got = &after[(std::size_t{y} * c.width + x) * 4];
        ASSERT_TRUE(std::equal(want, want + 4, got)) << "shift (" << c.x << ", " << c.y << ") of " << c.width
                                                     << "x" << c.height << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(Apply, ShiftOfTwoOnAWideRow) {
  auto pixels = numbered(1280, 1);
  ASSERT_TRUE(apply(CareFrame{2, 0, 100}, pixels, 1280, 1));
  const auto column = [&](std::size_t x) { return pixels[x * 4] | pixels[x * 4 + 1] << 8; };
  EXPECT_EQ(column(0), 0);
  EXPECT_EQ(column(1), 0);
  EXPECT_EQ(column(2), 0);
  EXPECT_EQ(column(1279), 1277);
}

std::vector<std::uint8_t> flat(std::uint32_t width, std::uint32_t height, std::uint8_t value,
                               std::uint8_t alpha) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, value);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = alpha;
  return pixels;
}

TEST(DitherMatrix, IsTheBayerRecursionToEightByEight) {
  // M(2n) = [[4M, 4M + 2], [4M + 3, 4M + 1]] from M(1) = [0].
  std::vector<std::vector<int>> m{{0}};
  while (m.size() < 8) {
    const std::size_t n = m.size();
    std::vector<std::vector<int>> next(2 * n, std::vector<int>(2 * n));
    for (std::size_t y = 0; y < n; ++y) {
      for (std::size_t x = 0; x < n; ++x) {
        next[y][x] = 4 * m[y][x];
        next[y][x + n] = 4 * m[y][x] + 2;
        next[y + n][x] = 4 * m[y][x] + 3;
        next[y + n][x + n] = 4 * m[y][x] + 1;
      }
    }
    m = std::move(next);
  }
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(DITHER_MATRIX[y][x], m[y][x]) << y << ", " << x;
  }
}

TEST(Apply, DimmingWithTheOrderedDither) {
  struct Case {
    std::uint8_t value;
    std::uint8_t brightness;
    std::uint32_t x;
    std::uint32_t y;
    std::uint8_t dimmed;
  };
  const Case cases[] = {
      {255, 50, 0, 0, 127},  // dither 0
      {255, 50, 1, 0, 128},  // dither 32
      {255, 50, 0, 1, 128},  // dither 48
      {255, 50, 7, 6, 128},  // dither 37
      {255, 50, 6, 5, 128},  // dither 57
      {255, 50, 4, 4, 127},  // dither 1
      {255, 99, 0, 7, 253},  // dither 63: the brightest a dimmed channel gets
      {255, 99, 0, 0, 252},
      {0, 50, 0, 7, 0},
      {0, 99, 0, 7, 0},
      {255, 0, 0, 7, 0},
      {100, 30, 0, 0, 30},
      {101, 30, 0, 7, 31},
      {101, 30, 0, 0, 30},
      // Positions repeat every 8 pixels both ways.
      {255, 50, 9, 8, 128},
      {255, 50, 8, 9, 128},
  };
  for (const Case& c : cases) {
    auto pixels = flat(16, 16, c.value, 200);
    ASSERT_TRUE(apply(CareFrame{0, 0, c.brightness}, pixels, 16, 16));
    const std::uint8_t* p = &pixels[(c.y * 16 + c.x) * 4];
    EXPECT_EQ(p[0], c.dimmed) << int(c.value) << " at " << int(c.brightness) << "% (" << c.x << ", " << c.y
                              << ")";
    EXPECT_EQ(p[1], c.dimmed);
    EXPECT_EQ(p[2], c.dimmed);
    EXPECT_EQ(p[3], 200) << "alpha";
  }
}

TEST(Apply, DimmingMatchesTheDitherFormulaForEveryValueAndPlace) {
  // Column x holds the value x / 8 at dither column x mod 8: every value meets every dither entry.
  constexpr std::uint32_t WIDTH = 256 * 8;
  constexpr std::uint32_t HEIGHT = 8;
  for (std::uint32_t b = 0; b < 100; ++b) {
    std::vector<std::uint8_t> pixels(WIDTH * HEIGHT * 4);
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
      for (std::uint32_t x = 0; x < WIDTH; ++x) {
        std::fill_n(&pixels[(y * WIDTH + x) * 4], 3, static_cast<std::uint8_t>(x / 8));
        pixels[(y * WIDTH + x) * 4 + 3] = static_cast<std::uint8_t>(x);
      }
    }
    ASSERT_TRUE(apply(CareFrame{0, 0, static_cast<std::uint8_t>(b)}, pixels, WIDTH, HEIGHT));
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
      for (std::uint32_t x = 0; x < WIDTH; ++x) {
        const std::uint32_t v = x / 8;
        const auto want =
            static_cast<std::uint8_t>((v * b * 64 + DITHER_MATRIX[y][x % 8] * 100u + 50) / 6400);
        const std::uint8_t* p = &pixels[(y * WIDTH + x) * 4];
        ASSERT_EQ(p[0], want) << "v " << v << " at " << b << "% (" << x << ", " << y << ")";
        ASSERT_EQ(p[1], want);
        ASSERT_EQ(p[2], want);
        ASSERT_EQ(p[3], static_cast<std::uint8_t>(x));
      }
    }
  }
}

TEST(Apply, DimmedFlatColoursAverageTheExactProduct) {
  // Over one 8×8 tile the dither offsets average ½, so the mean lands within 1/64 of v·b/100.
  for (int value : {1, 37, 128, 200, 255}) {
    for (int brightness : {1, 30, 50, 70, 99}) {
      auto pixels = flat(8, 8, static_cast<std::uint8_t>(value), 255);
      ASSERT_TRUE(apply(CareFrame{0, 0, static_cast<std::uint8_t>(brightness)}, pixels, 8, 8));
      int sum = 0;
      for (std::size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i];
      const double mean = sum / 64.0;
      EXPECT_NEAR(mean, value * brightness / 100.0, 1.0 / 64 + 1e-9) << value << " at " << brightness;
    }
  }
}

TEST(Apply, ShiftsBeforeItDims) {
  // A white column at x = 0 moved right by 1 is dimmed at its new place, column 1 (dither 32 → 128).
  auto pixels = flat(8, 1, 0, 255);
  std::fill_n(pixels.begin(), 3, 255);
  ASSERT_TRUE(apply(CareFrame{1, 0, 50}, pixels, 8, 1));
  EXPECT_EQ(pixels[0], 127);  // the replicated edge, at dither 0
  EXPECT_EQ(pixels[4], 128);
  EXPECT_EQ(pixels[8], 0);
}

TEST(Apply, NoCareLeavesTheFrameAlone) {
  const auto before = numbered(7, 5);
  auto after = before;
  ASSERT_TRUE(apply(CareFrame{}, after, 7, 5));
  EXPECT_EQ(after, before);
  ASSERT_TRUE(apply(CareFrame{0, 0, 100}, std::span<std::uint8_t>{}, 0, 0));
}

TEST(Apply, RefusesABufferThatDoesNotMatchItsSize) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
  };
  const Case cases[] = {
      {4, 4, 63},
      {4, 4, 65},
      {4, 4, 0},
      {0, 4, 16},
      // 65536 × 16384 × 4 is 2^32, which wraps to 0 in 32 bits.
      {65536, 16384, 0},
      {UINT32_MAX, UINT32_MAX, 4},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(c.bytes, 255);
    const auto result = apply(CareFrame{1, 1, 50}, pixels, c.width, c.height);
    ASSERT_FALSE(result) << c.width << "x" << c.height << " in " << c.bytes;
    EXPECT_TRUE(std::ranges::all_of(pixels, [](auto b) { return b == 255; }));
  }
  std::vector<std::uint8_t> pixels(63);
  EXPECT_EQ(apply(CareFrame{}, pixels, 4, 4).error().to_string(),
            "a 4x4 frame takes 64 bytes, this one has 63");
}

// Care applied to some rows from the uncared frame equals those rows of the whole frame cared for.
TEST(ApplyRows, MatchTheRowsOfAWholeFrame) {
  const std::uint32_t width = 21, height = 13;
  const std::vector<std::uint8_t> source = numbered(width, height);
  struct Case {
    CareFrame care;
    std::uint32_t first, end;
  };
  const Case cases[] = {
      {{2, 1, 100}, 0, 13}, {{2, 1, 100}, 0, 3},   {{-3, -2, 100}, 10, 13}, {{0, 0, 50}, 5, 9},
      {{1, -1, 70}, 3, 11}, {{40, 30, 30}, 0, 13}, {{0, 0, 100}, 2, 6},     {{-1, 2, 50}, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.care.shift_x) + "," + std::to_string(c.care.shift_y) + " " +
                 std::to_string(c.care.brightness) + " rows " + std::to_string(c.first) + ".." +
                 std::to_string(c.end));
    std::vector<std::uint8_t> whole = source;
    ASSERT_TRUE(apply(c.care, whole, width, height));
    std::vector<std::uint8_t> target(source.size(), 7);
    ASSERT_TRUE(apply_rows(c.care, source, target, width, height, c.first, c.end));
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
      const bool changed = y >= c.first && y < c.end;
      const auto begin = static_cast<std::ptrdiff_t>(y * row),
                 end = static_cast<std::ptrdiff_t>((y + 1) * row);
      EXPECT_TRUE(
          changed ? std::equal(target.begin() + begin, target.begin() + end, whole.begin() + begin)
                  : std::all_of(target.begin() + begin, target.begin() + end, [](auto b) { return b == 7; }))
          << "row " << y;
    }
  }
  std::vector<std::uint8_t> target(source.size());
  EXPECT_FALSE(apply_rows({}, source, target, width, height, 4, 14));
  EXPECT_FALSE(apply_rows({}, source, std::span<std::uint8_t>(target).first(8), width, height, 0, 1));
}

}  // namespace
}  // namespace kirova::care
