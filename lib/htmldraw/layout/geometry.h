// Small value types the layout code measures with: CSS pixels (in the fixed-point layout unit), points,
// sizes, edges and the space a box is laid out in.
#pragma once

#include <algorithm>
#include <limits>
#include <optional>

#include "htmldraw/layout/layout_unit.h"

namespace htmldraw::layout {

using CSSPixels = LayoutUnit;

// An unbounded amount (an indefinite or max-content size, no maximum): the unit's top end, which
// arithmetic leaves in place.
inline constexpr CSSPixels kInfinity = LayoutUnit::max();

// px + percent% of `basis`, worked in float and truncated to the unit, as the reference engine resolves a
// length-percentage.
inline CSSPixels length_percentage_of(double px, double percent, CSSPixels basis) {
  return CSSPixels(static_cast<float>(px) + basis.to_float() * static_cast<float>(percent) / 100.0f);
}

struct Point {
  CSSPixels x = 0;
  CSSPixels y = 0;
};

struct Size {
  CSSPixels width = 0;
  CSSPixels height = 0;
};

struct Rect {
  CSSPixels x = 0;
  CSSPixels y = 0;
  CSSPixels width = 0;
  CSSPixels height = 0;
};

// Four sides of a box in physical order.
template <typename T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};
};

using PixelEdges = Edges<CSSPixels>;

// How much room a box has along one axis: a definite amount, an indefinite amount, or an intrinsic sizing
// constraint (lay out as narrow / as wide as the content wants).
class AvailableSize {
 public:
  enum class Kind { Definite, Indefinite, MinContent, MaxContent };

  static AvailableSize definite(CSSPixels value) { return {Kind::Definite, std::max<CSSPixels>(0, value)}; }
  static AvailableSize indefinite() { return {Kind::Indefinite, kInfinity}; }
  static AvailableSize min_content() { return {Kind::MinContent, 0}; }
  static AvailableSize max_content() { return {Kind::MaxContent, kInfinity}; }

  Kind kind() const { return kind_; }
  bool is_definite() const { return kind_ == Kind::Definite; }
  bool is_indefinite() const { return kind_ == Kind::Indefinite; }
  bool is_min_content() const { return kind_ == Kind::MinContent; }
  bool is_max_content() const { return kind_ == Kind::MaxContent; }
  bool is_intrinsic_sizing_constraint() const { return is_min_content() || is_max_content(); }
  // The amount when definite; 0 for min-content and infinity otherwise, which is how line breaking treats
  // them.
  CSSPixels to_px() const { return value_; }
  std::optional<CSSPixels> definite_value() const {
    return is_definite() ? std::optional<CSSPixels>(value_) : std::nullopt;
  }

  bool operator==(const AvailableSize&) const = default;

 private:
  AvailableSize(Kind kind, CSSPixels value) : kind_(kind), value_(value) {}
  Kind kind_;
  CSSPixels value_;
};

struct AvailableSpace {
  AvailableSize width;
  AvailableSize height;
};

}  // namespace htmldraw::layout
