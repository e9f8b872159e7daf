// The layout unit: its conversions from floating point with each rounding, saturation at both ends, the
// unbounded ends staying unbounded, and sums that stay exact where doubles drift.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "htmldraw/layout/layout_unit.h"

namespace htmldraw::layout {
namespace {

constexpr int kMaxRaw = std::numeric_limits<int>::max();

TEST(LayoutUnit, ConvertsFromFloatingPointWithEachRounding) {
  struct Case {
    double px;
    int plain, round, floor, ceil;  // raw 1/64 px
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1.0, 64, 64, 64, 64},
      {0.5, 32, 32, 32, 32},
      {1.0 / 3, 21, 21, 21, 22},
      {2.0 / 3, 42, 43, 42, 43},
      {-1.0 / 3, -21, -21, -22, -21},
      {-2.0 / 3, -42, -43, -43, -42},
      // Half of the unit: truncated by the plain conversion, away from zero by round.
      {0.5 / 64, 0, 1, 0, 1},
      {-0.5 / 64, 0, -1, -1, 0},
      {103.33333, 6613, 6613, 6613, 6614},
      {nan, 0, 0, 0, 0},
      {1e12, kMaxRaw, kMaxRaw, kMaxRaw, kMaxRaw},
      {-1e12, -kMaxRaw, -kMaxRaw, -kMaxRaw, -kMaxRaw},
      {std::numeric_limits<double>::infinity(), kMaxRaw, kMaxRaw, kMaxRaw, kMaxRaw},
  };
  for (const auto& c : cases) {
    const auto f = static_cast<float>(c.px);
    EXPECT_EQ(LayoutUnit(c.px).raw(), c.plain) << c.px;
    EXPECT_EQ(LayoutUnit(f).raw(), c.plain) << c.px;
    EXPECT_EQ(LayoutUnit::from_float_round(f).raw(), c.round) << c.px;
    EXPECT_EQ(LayoutUnit::from_double_round(c.px).raw(), c.round) << c.px;
    EXPECT_EQ(LayoutUnit::from_float_floor(f).raw(), c.floor) << c.px;
    EXPECT_EQ(LayoutUnit::from_float_ceil(f).raw(), c.ceil) << c.px;
  }
}

TEST(LayoutUnit, ConvertsToWholePixelsAndBack) {
  struct Case {
    int raw;
    int to_int, floor, ceil, round;
  };
  const Case cases[] = {
      {96, 1, 1, 2, 2},       // 1.5
      {-96, -1, -2, -1, -1},  // -1.5: halves round up
      {-1, 0, -1, 0, 0},
      {65, 1, 1, 2, 1},
      {kMaxRaw, kMaxRaw / 64, kMaxRaw / 64, kMaxRaw / 64 + 1, kMaxRaw / 64 + 1},
  };
  for (const auto& c : cases) {
    LayoutUnit v = LayoutUnit::from_raw(c.raw);
    EXPECT_EQ(v.to_int(), c.to_int) << c.raw;
    EXPECT_EQ(v.floor(), c.floor) << c.raw;
    EXPECT_EQ(v.ceil(), c.ceil) << c.raw;
    EXPECT_EQ(v.round(), c.round) << c.raw;
  }
  EXPECT_EQ(LayoutUnit::from_raw(-32).to_double(), -0.5);
  EXPECT_EQ(LayoutUnit::from_raw(21).to_float(), 21.0f / 64);
  // The ends read as infinities, so paint and the measured results see an unbounded size as one.
  EXPECT_EQ(LayoutUnit::max().to_double(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(LayoutUnit::min().to_double(), -std::numeric_limits<double>::infinity());
}

TEST(LayoutUnit, SaturatesAtBothEnds) {
  const LayoutUnit near_max = LayoutUnit::from_raw(kMaxRaw - 10);
  const LayoutUnit near_min = LayoutUnit::from_raw(-kMaxRaw + 10);
  EXPECT_EQ(near_max + LayoutUnit::from_raw(100), LayoutUnit::max());
  EXPECT_EQ(near_min - LayoutUnit::from_raw(100), LayoutUnit::min());
  EXPECT_EQ(near_max * 2, LayoutUnit::max());
  EXPECT_EQ(near_max * -2, LayoutUnit::min());
  EXPECT_EQ(near_max * 1.5, LayoutUnit::max());
  EXPECT_EQ(near_min / 0.5, LayoutUnit::min());
  EXPECT_EQ(LayoutUnit(30000) * LayoutUnit(30000), LayoutUnit::max());
  EXPECT_EQ(LayoutUnit(40'000'000), LayoutUnit::max());
  EXPECT_EQ(LayoutUnit(-40'000'000), LayoutUnit::min());
  EXPECT_EQ(LayoutUnit(4'000'000'000u), LayoutUnit::max());
  // The range is symmetric, so negating either end is the other.
  EXPECT_EQ(-LayoutUnit::min(), LayoutUnit::max());
  EXPECT_EQ(-LayoutUnit::max(), LayoutUnit::min());
  // Dividing by zero saturates by the sign instead of trapping.
  EXPECT_EQ(LayoutUnit(5) / 0, LayoutUnit::max());
  EXPECT_EQ(LayoutUnit(-5) / 0, LayoutUnit::min());
  EXPECT_EQ(LayoutUnit(0) / 0, LayoutUnit());
}

TEST(LayoutUnit, UnboundedEndsStayUnboundedThroughSumsAndFactors) {
  const LayoutUnit unbounded = LayoutUnit::max();
  EXPECT_EQ(unbounded - 1000, unbounded);
  EXPECT_EQ(LayoutUnit(1000) + unbounded, unbounded);
  EXPECT_EQ(unbounded * 0.5, unbounded);
  EXPECT_EQ(unbounded / 3, unbounded);
  EXPECT_EQ(unbounded * -1, LayoutUnit::min());
  EXPECT_EQ(unbounded * 0, LayoutUnit());
  EXPECT_FALSE(is_finite(unbounded));
  EXPECT_FALSE(is_finite(LayoutUnit::min() + 5));
  EXPECT_TRUE(is_finite(LayoutUnit::from_raw(kMaxRaw - 1)));
}

TEST(LayoutUnit, ArithmeticIsExactWhereDoublesDrift) {
  // Three parts of 100 px, each what is left over its share: they add back to the whole exactly, and the
  // comparison needs no tolerance.
  const LayoutUnit whole = 100;
  LayoutUnit left = whole, sum;
  for (int parts = 3; parts > 0; --parts) {
    LayoutUnit part = left / parts;
    sum += part;
    left -= part;
  }
  EXPECT_EQ(sum, whole);
  EXPECT_EQ(left, LayoutUnit());
  // Sums don't depend on their order, as floating-point sums do.
  const LayoutUnit a(0.1), b(0.2), c(0.3);
  EXPECT_EQ((a + b) + c, a + (b + c));
  EXPECT_NE((0.1 + 0.2) + 0.3, 0.1 + (0.2 + 0.3));
  // A share by a factor is truncated, a share by an integer too; a ratio of lengths is a plain number.
  EXPECT_EQ((LayoutUnit(10) * (1.0 / 3)).raw(), 213);
  EXPECT_EQ((LayoutUnit(10) / 3).raw(), 213);
  EXPECT_DOUBLE_EQ(LayoutUnit(10) / LayoutUnit(4), 2.5);
  EXPECT_EQ(LayoutUnit(1.5) * LayoutUnit(2.5), LayoutUnit(3.75));
}

TEST(LayoutUnit, ComparesAndOrdersByItsRawValue) {
  EXPECT_LT(LayoutUnit::from_raw(1), LayoutUnit(1.0 / 32));
  EXPECT_EQ(std::max(LayoutUnit(2), LayoutUnit(1.5)), LayoutUnit(2));
  EXPECT_EQ(std::min<LayoutUnit>(LayoutUnit(2), 1.5), LayoutUnit(1.5));
  EXPECT_EQ(abs(LayoutUnit(-2.5)), LayoutUnit(2.5));
  // A length under half the unit is nothing in it, so a check against a tiny epsilon is an exact one.
  EXPECT_EQ(LayoutUnit(1e-9), LayoutUnit());
}

}  // namespace
}  // namespace htmldraw::layout
