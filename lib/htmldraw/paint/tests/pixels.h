// Reading pixels of a rastered picture in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <thread>
#include <vector>

#include "htmldraw/paint/raster.h"

namespace htmldraw::paint {

// Turns display records into a picture and lets a test compare its colours at chosen points.
// draw() hands the records to raster(), pixel() reads four bytes back from the result, and near()
// and expect_pixels() judge them within a tolerance. Mismatches are reported by non-fatal
// expectations, so a test runs on after one. The stream operator casts the channels to int because
// bytes would print as characters.
inline std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

namespace testing {

inline Color pixel(const Picture& picture, int x, int y) {
  // Rows follow each other without padding: in a picture 100 wide, (5, 2) starts at byte (2 * 100
  // + 5) * 4 = 820. The point must lie inside the picture.
  const std::uint8_t* p = picture.rgba.data() + (std::size_t(y) * picture.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline bool near(const Color& a, const Color& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

struct Probe {
  int x, y;
  Color want;
};

// Rasters the records onto a transparent canvas (a failure is reported, and an empty picture given).
inline Picture draw(std::vector<DisplayItem> items, std::uint32_t width = 100, std::uint32_t height = 100) {
  auto picture = raster(DisplayList{std::move(items)}, width, height);
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : Picture{};
}

inline void expect_pixels(const Picture& picture, std::initializer_list<Probe> probes, int tolerance = 0) {
  for (const Probe& p : probes) {
    EXPECT_TRUE(near(pixel(picture, p.x, p.y), p.want, tolerance))
        << "at (" << p.x << ", " << p.y << "): " << pixel(picture, p.x, p.y) << ", want " << p.want;
  }
}

// Draws `page()` on several threads at once, a few times each: every picture must equal `reference`.
template <class Page>
void expect_same_on_threads(const Picture& reference, Page page, int threads = 4, int rounds = 3) {
  std::vector<int> matches(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop goes on changing it. Each worker counts in its own
    // element, so no lock is needed, and the counts are read after the joins.
    workers.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        auto picture = raster(page(), reference.width, reference.height);
        if (picture && picture->rgba == reference.rgba) ++matches[t];
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(matches[t], rounds) << "thread " << t;
}

inline constexpr Color clear{0, 0, 0, 0};
inline constexpr Color red{255, 0, 0, 255};
inline constexpr Color blue{0, 0, 255, 255};
inline constexpr Color green{0, 128, 0, 255};

}  // namespace testing
}  // namespace htmldraw::paint
