// Applying care to a rendered RGBA frame in place: shifts with the uncovered edge replicated, then
// dimming with an 8×8 ordered dither, all in integers.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "care/care.h"
#include "care/dither.h"

namespace kirova::care {
namespace {

constexpr std::size_t PIXEL = 4;

std::uint64_t magnitude(std::int32_t value) {
  return value < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value))
                   : static_cast<std::uint64_t>(value);
}

// Moves `count` units of `unit` bytes by `shift` units (positive: towards the end) and fills the
// uncovered units with copies of the unit that was at the uncovered edge.
void shift_units(std::uint8_t* units, std::size_t count, std::size_t unit, std::int32_t shift) {
  const std::size_t by = magnitude(shift);
  if (shift > 0) {
    std::memmove(units + by * unit, units, (count - by) * unit);
    for (std::size_t i = 0; i < by; ++i) std::memcpy(units + i * unit, units + by * unit, unit);
  } else {
    std::memmove(units, units + by * unit, (count - by) * unit);
    const std::uint8_t* last = units + (count - by - 1) * unit;
    for (std::size_t i = count - by; i < count; ++i) std::memcpy(units + i * unit, last, unit);
  }
}

// v × b / 100 plus a dither offset: ⌊(v·b·64 + B·100 + 50) / 6400⌋. Since 6400 = 64 × 100 and
// v·b·64 is a multiple of 64, that equals ⌊(v·b + ⌊(B·100 + 50) / 64⌋) / 100⌋, which stays below
// 2^16 and so runs in 16-bit lanes. Alpha takes factor 100 and offset 0, which leaves it unchanged and
// keeps the loop uniform.
// Rows [first, end) of a picture; `pixels` holds them from row `first` on.
void dim(std::uint8_t* pixels, std::size_t width, std::size_t first, std::size_t end,
         std::uint16_t brightness) {
  constexpr std::size_t BLOCK = 8 * PIXEL;
  const std::size_t stride = width * PIXEL;
  for (std::size_t y = first; y < end; ++y) {
    std::array<std::uint16_t, BLOCK> factor;
    std::array<std::uint16_t, BLOCK> offset;
    for (std::size_t i = 0; i < BLOCK; ++i) {
      const bool alpha = i % PIXEL == 3;
      factor[i] = alpha ? 100 : brightness;
      offset[i] = alpha ? 0 : static_cast<std::uint16_t>((DITHER_MATRIX[y % 8][i / PIXEL] * 100 + 50) / 64);
    }
    std::uint8_t* row = pixels + (y - first) * stride;
    const auto dim_byte = [&](std::size_t at, std::size_t k) {
      const auto scaled = static_cast<std::uint16_t>(row[at] * factor[k] + offset[k]);
      row[at] = static_cast<std::uint8_t>(scaled / 100);
    };
    std::size_t i = 0;
    for (; i + BLOCK <= stride; i += BLOCK) {
      for (std::size_t k = 0; k < BLOCK; ++k) dim_byte(i + k, k);
    }
    for (std::size_t k = 0; i + k < stride; ++k) dim_byte(i + k, k);
  }
}

}  // namespace

base::Result<void> apply(const CareFrame& care, std::span<std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height) {
  // In 64 bits: width × height × 4 overflows 32 bits for large sizes.
  const std::uint64_t expected = std::uint64_t{width} * height * PIXEL;
  if (rgba.size() != expected) {
    return base::fail(
        fmt::format("a {}x{} frame takes {} bytes, this one has {}", width, height, expected, rgba.size()));
  }
  if (care.is_none()) return {};
  if (care.shift_x != 0 && magnitude(care.shift_x) < width) {
    for (std::size_t y = 0; y < height; ++y) {
      shift_units(rgba.data() + y * std::size_t{width} * PIXEL, width, PIXEL, care.shift_x);
    }
  }
  if (care.shift_y != 0 && magnitude(care.shift_y) < height) {
    shift_units(rgba.data(), height, std::size_t{width} * PIXEL, care.shift_y);
  }
  if (care.brightness < 100) dim(rgba.data(), width, 0, height, care.brightness);
  return {};
}

base::Result<void> apply_rows(const CareFrame& care, std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> target, std::uint32_t width, std::uint32_t height,
                              std::uint32_t first, std::uint32_t end) {
  const std::uint64_t expected = std::uint64_t{width} * height * PIXEL;
  if (source.size() != expected || target.size() != expected) {
    return base::fail(fmt::format("a {}x{} frame takes {} bytes, these have {} and {}", width, height,
                                  expected, source.size(), target.size()));
  }
  const std::size_t stride = std::size_t{width} * PIXEL;
  if (first > end || end > height) return base::fail(fmt::format("rows {} to {} of {}", first, end, height));
  return apply_rows(
      care, [&](std::uint32_t y, std::uint8_t* out) { std::memcpy(out, source.data() + y * stride, stride); },
      target.subspan(first * stride), width, height, first, end);
}

base::Result<void> apply_rows(const CareFrame& care, const SourceRow& source, std::span<std::uint8_t> rows,
                              std::uint32_t width, std::uint32_t height, std::uint32_t first,
                              std::uint32_t end) {
  if (first > end || end > height) return base::fail(fmt::format("rows {} to {} of {}", first, end, height));
  const std::size_t stride = std::size_t{width} * PIXEL;
  if (rows.size() < (end - first) * stride) {
    return base::fail(fmt::format("rows {} to {} of a {}x{} frame take {} bytes, these have {}", first, end,
                                  width, height, (end - first) * stride, rows.size()));
  }
  // As apply moves them: a shift of the whole size or more is no shift.
  const std::int64_t dx = magnitude(care.shift_x) < width ? care.shift_x : 0;
  const std::int64_t dy = magnitude(care.shift_y) < height ? care.shift_y : 0;
  for (std::size_t y = first; y < end; ++y) {
    const auto from_y = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(y) - dy, 0, height - 1));
    std::uint8_t* row = rows.data() + (y - first) * stride;
    source(from_y, row);
    if (dx != 0) shift_units(row, width, PIXEL, static_cast<std::int32_t>(dx));
  }
  if (care.brightness < 100) dim(rows.data(), width, first, end, care.brightness);
  return {};
}

}  // namespace kirova::care
