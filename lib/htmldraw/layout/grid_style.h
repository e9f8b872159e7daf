// The grid properties as layout reads them: track lists with their line names, placements, template areas
// and the auto-flow, in layout's units (the box tree builder converts the style's typed values).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "htmldraw/layout/geometry.h"

namespace htmldraw::layout {

// Integer repeat() counts and the tracks they expand to are capped here; a browser clamps as well.
inline constexpr int kMaxGridTracks = 10000;

// One side of a track sizing function: a length-percentage, a flexible fraction or a content keyword.
struct GridBreadth {
  enum class Kind { Fixed, Flex, MinContent, MaxContent, Auto };
  Kind kind = Kind::Auto;
  double px = 0;
  double percent = 0;  // 50 means 50%
  double flex = 0;     // the fr factor
  // For min(), max() or clamp() over a percentage, which px + % can't hold: the value for a basis.
  std::shared_ptr<const std::function<CSSPixels(CSSPixels)>> calc;

  static GridBreadth fixed(double px, double percent = 0) { return {Kind::Fixed, px, percent, 0, nullptr}; }
  static GridBreadth fraction(double fr) { return {Kind::Flex, 0, 0, fr, nullptr}; }
  static GridBreadth keyword(Kind kind) { return {kind, 0, 0, 0, nullptr}; }

  bool is_fixed() const { return kind == Kind::Fixed; }
  bool is_flex() const { return kind == Kind::Flex; }
  bool has_percent() const { return kind == Kind::Fixed && (percent != 0 || calc); }
  // The px value for a percentage basis.
  CSSPixels resolve(CSSPixels basis) const {
    return calc ? (*calc)(basis) : percent == 0 ? CSSPixels(px) : length_percentage_of(px, percent, basis);
  }
  bool operator==(const GridBreadth&) const = default;
};

// minmax(min, max); a plain breadth b is minmax(b, b) (a flexible one minmax(auto, b)); fit-content(limit)
// is minmax(auto, max-content) capped at the limit.
struct GridTrackSize {
  GridBreadth min;
  GridBreadth max;
  std::optional<GridBreadth> fit_content_limit;

  static GridTrackSize single(GridBreadth b) {
    return {b.is_flex() ? GridBreadth::keyword(GridBreadth::Kind::Auto) : b, b, std::nullopt};
  }
  bool operator==(const GridTrackSize&) const = default;
};

using GridLineNames = std::vector<std::string>;

// grid-template-rows / -columns: `line_names` holds the names of each line, one entry more than `tracks`.
// An auto-repeat (auto-fill / auto-fit) sits before track `auto_repeat_at` and is expanded once the
// container's size is known.
struct GridTrackList {
  std::vector<GridTrackSize> tracks;
  std::vector<GridLineNames> line_names{GridLineNames{}};

  enum class AutoRepeat { None, Fill, Fit };
  AutoRepeat auto_repeat = AutoRepeat::None;
  std::size_t auto_repeat_at = 0;
  std::vector<GridTrackSize> repeat_tracks;
  std::vector<GridLineNames> repeat_line_names;  // one more than repeat_tracks

  bool empty() const { return tracks.empty() && auto_repeat == AutoRepeat::None; }
};

// One of grid-row-start / -end, grid-column-start / -end.
struct GridLine {
  enum class Kind { Auto, Line, Span };
  Kind kind = Kind::Auto;
  int integer = 0;   // 0 when only a name was given (then the first line of that name, or span 1)
  std::string name;  // empty for a plain number

  bool is_auto() const { return kind == Kind::Auto; }
  bool is_span() const { return kind == Kind::Span; }
  bool operator==(const GridLine&) const = default;
};

// grid-template-areas: a rows × columns table of cell names, "." (empty) kept as an empty name.
struct GridTemplateAreas {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<std::string> cells;  // row by row

  struct Area {
    std::string name;
    std::size_t row_start, row_end, column_start, column_end;  // line indices from 0, end exclusive
  };
  // The named rectangles (a value whose names don't form rectangles never reaches layout).
  std::vector<Area> named;
  const std::vector<Area>& areas() const { return named; }
};

enum class GridAutoFlow { Row, Column, RowDense, ColumnDense };

// What a grid container and a grid item read; a box that is neither keeps the initial values.
struct GridStyle {
  GridTrackList template_columns, template_rows;
  GridTemplateAreas template_areas;
  std::vector<GridTrackSize> auto_columns{GridTrackSize{}};
  std::vector<GridTrackSize> auto_rows{GridTrackSize{}};
  GridAutoFlow auto_flow = GridAutoFlow::Row;
  GridLine row_start, row_end, column_start, column_end;
};

// A box's grid properties, shared by the copies of its style. Most boxes of a page are neither grid
// containers nor placed items: they hold nothing and read the initial values, so their style allocates
// no track lists.
class GridStyleRef {
 public:
  GridStyleRef() = default;
  GridStyleRef(GridStyle style) : style_(std::make_shared<GridStyle>(std::move(style))) {}

  const GridStyle& operator*() const { return style_ ? *style_ : initial(); }
  const GridStyle* operator->() const { return &**this; }
  // For writing: this style's own copy, made on first write.
  GridStyle& edit() {
    if (!style_) {
      style_ = std::make_shared<GridStyle>();
    } else if (style_.use_count() > 1) {
      style_ = std::make_shared<GridStyle>(*style_);
    }
    return *style_;
  }

 private:
  static const GridStyle& initial() {
    static const GridStyle kInitial;
    return kInitial;
  }
  std::shared_ptr<GridStyle> style_;
};

}  // namespace htmldraw::layout
