// The unit layout measures in: a fixed-point count of 1/64 px in 32 bits, rounded and saturated the way the
// reference engine's layout unit is, so fractional layouts (percentages, fr tracks, flex shares) land on
// the same 1/64 px as its boxes do and comparisons need no tolerance.
#pragma once

#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <ostream>

namespace htmldraw::layout {

template <typename T>
concept Number = std::integral<T> || std::floating_point<T>;

class LayoutUnit {
 public:
  static constexpr int kFractionBits = 6;
  static constexpr int kDenominator = 1 << kFractionBits;

  constexpr LayoutUnit() = default;
  // Whole pixels, saturated.
  template <std::integral T>
  constexpr LayoutUnit(T px) : raw_(from_whole(px)) {}
  // Truncated towards zero to a multiple of 1/64, saturated; NaN gives 0. This is how the reference engine
  // converts a floating-point length it has no particular rounding for.
  template <std::floating_point T>
  constexpr LayoutUnit(T px) : raw_(clamp_raw(static_cast<double>(px) * kDenominator)) {}

  static constexpr LayoutUnit from_raw(int raw) {
    LayoutUnit unit;
    unit.raw_ = raw;
    return unit;
  }
  // Rounded to the nearest 1/64 (halves away from zero), down, or up; the float forms compute in float, as
  // text widths and font metrics arrive.
  static LayoutUnit from_float_round(float px) { return from_raw(clamp_raw(std::roundf(px * kDenominator))); }
  static LayoutUnit from_float_floor(float px) { return from_raw(clamp_raw(std::floor(px * kDenominator))); }
  static LayoutUnit from_float_ceil(float px) { return from_raw(clamp_raw(std::ceil(px * kDenominator))); }
  static LayoutUnit from_double_round(double px) {
    return from_raw(clamp_raw(std::round(px * kDenominator)));
  }

  // The ends of the range. They stand for an unbounded amount: adding to or taking from either leaves it
  // where it is, as infinity does, so "no limit" survives the arithmetic done on it. The range is
  // symmetric, so negating never overflows.
  static constexpr LayoutUnit max() { return from_raw(kMaxRaw); }
  static constexpr LayoutUnit min() { return from_raw(-kMaxRaw); }
  static constexpr LayoutUnit epsilon() { return from_raw(1); }

  constexpr int raw() const { return raw_; }
  constexpr bool is_unbounded() const { return raw_ == kMaxRaw || raw_ == -kMaxRaw; }
  // Paint and the measured results read layout in floating point.
  constexpr double to_double() const {
    return is_unbounded() ? (raw_ > 0 ? kDoubleInfinity : -kDoubleInfinity)
                          : static_cast<double>(raw_) / kDenominator;
  }
  constexpr float to_float() const { return static_cast<float>(to_double()); }
  constexpr explicit operator double() const { return to_double(); }
  constexpr explicit operator float() const { return to_float(); }
  // Whole pixels: towards zero, down, up, nearest (halves up).
  constexpr int to_int() const { return raw_ / kDenominator; }
  constexpr int floor() const { return raw_ >> kFractionBits; }
  constexpr int ceil() const {
    return static_cast<int>((static_cast<int64_t>(raw_) + kDenominator - 1) >> kFractionBits);
  }
  constexpr int round() const {
    return static_cast<int>((static_cast<int64_t>(raw_) + kDenominator / 2) >> kFractionBits);
  }

  constexpr LayoutUnit operator-() const { return from_raw(-raw_); }
  constexpr LayoutUnit operator+() const { return *this; }

  friend constexpr LayoutUnit operator+(LayoutUnit a, LayoutUnit b) {
    if (a.is_unbounded()) return a;
    if (b.is_unbounded()) return b;
    return from_raw(clamp_raw(static_cast<int64_t>(a.raw_) + b.raw_));
  }
  friend constexpr LayoutUnit operator-(LayoutUnit a, LayoutUnit b) { return a + -b; }
  // A product of two lengths, as the reference engine keeps it: in the unit, truncated.
  friend constexpr LayoutUnit operator*(LayoutUnit a, LayoutUnit b) {
    return from_raw(clamp_raw((static_cast<int64_t>(a.raw_) * b.raw_) / kDenominator));
  }
  // The ratio of two lengths is a number, not a length.
  friend constexpr double operator/(LayoutUnit a, LayoutUnit b) {
    return static_cast<double>(a.raw_) / static_cast<double>(b.raw_);
  }

  // A length times a count, or scaled by a factor (a flex share, an aspect ratio, a percentage): the product
  // comes back truncated, as the plain conversion from floating point does.
  template <Number T>
  friend constexpr LayoutUnit operator*(LayoutUnit a, T b) {
    if (a.is_unbounded()) return b == 0 ? LayoutUnit() : (b > 0 ? a : -a);
    if constexpr (std::integral<T> && sizeof(T) <= sizeof(int))
      return from_raw(clamp_raw(static_cast<int64_t>(a.raw_) * b));
    else
      return from_raw(clamp_raw(static_cast<double>(a.raw_) * static_cast<double>(b)));
  }
  template <Number T>
  friend constexpr LayoutUnit operator*(T a, LayoutUnit b) {
    return b * a;
  }
  // Truncated towards zero, as the raw integer division is.
  template <std::integral T>
  friend constexpr LayoutUnit operator/(LayoutUnit a, T b) {
    if (b == 0) return a.raw_ == 0 ? LayoutUnit() : (a.raw_ > 0 ? max() : min());
    if (a.is_unbounded()) return b > 0 ? a : -a;
    return from_raw(clamp_raw(static_cast<int64_t>(a.raw_) / static_cast<int64_t>(b)));
  }
  template <std::floating_point T>
  friend constexpr LayoutUnit operator/(LayoutUnit a, T b) {
    if (a.is_unbounded()) return b < 0 ? -a : a;
    return from_raw(clamp_raw(static_cast<double>(a.raw_) / static_cast<double>(b)));
  }

  LayoutUnit& operator+=(LayoutUnit b) { return *this = *this + b; }
  LayoutUnit& operator-=(LayoutUnit b) { return *this = *this - b; }
  template <typename T>
  LayoutUnit& operator*=(T b) {
    return *this = *this * b;
  }
  template <typename T>
  LayoutUnit& operator/=(T b) {
    return *this = *this / b;
  }

  friend constexpr bool operator==(LayoutUnit, LayoutUnit) = default;
  friend constexpr auto operator<=>(LayoutUnit a, LayoutUnit b) { return a.raw_ <=> b.raw_; }

 private:
  static constexpr int kMaxRaw = std::numeric_limits<int>::max();
  static constexpr double kDoubleInfinity = std::numeric_limits<double>::infinity();

  static constexpr int clamp_raw(double raw) {
    if (raw != raw) return 0;  // NaN
    if (raw >= kMaxRaw) return kMaxRaw;
    if (raw <= -kMaxRaw) return -kMaxRaw;
    return static_cast<int>(raw);
  }
  template <std::integral T>
  static constexpr int from_whole(T px) {
    if constexpr (sizeof(T) <= sizeof(int)) return clamp_raw(static_cast<int64_t>(px) * kDenominator);
    return clamp_raw(static_cast<double>(px) * kDenominator);
  }
  static constexpr int clamp_raw(int64_t raw) {
    return raw >= kMaxRaw ? kMaxRaw : raw <= -kMaxRaw ? -kMaxRaw : static_cast<int>(raw);
  }

  int raw_ = 0;
};

constexpr LayoutUnit abs(LayoutUnit v) { return v < LayoutUnit() ? -v : v; }
constexpr bool is_finite(LayoutUnit v) { return !v.is_unbounded(); }
inline std::ostream& operator<<(std::ostream& out, LayoutUnit v) { return out << v.to_double(); }

}  // namespace htmldraw::layout
