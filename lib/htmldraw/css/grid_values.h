// The grid properties as typed values: track lists with their line names and repeat(), track sizes,
// placements, template areas and the auto-flow, read once from a declaration's component values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {

// Integer repeat() counts and the tracks they expand to are capped here; a browser clamps as well.
inline constexpr int kMaxGridTracks = 10000;

// One side of a track sizing function: a length-percentage (math functions included), a flexible
// fraction or a content keyword.
struct GridBreadth {
  enum class Kind : std::uint8_t { length, flex, min_content, max_content, auto_ };
  Kind kind = Kind::auto_;
  Numeric length;   // for length
  double flex = 0;  // the fr factor

  static GridBreadth keyword(Kind k) { return {k, {}, 0}; }
  bool is_length() const { return kind == Kind::length; }
  bool is_flex() const { return kind == Kind::flex; }
  bool operator==(const GridBreadth&) const = default;
};

// minmax(min, max); a plain breadth b is minmax(b, b) (a flexible one minmax(auto, b)); fit-content(limit)
// is minmax(auto, max-content) capped at the limit.
struct GridTrackSize {
  GridBreadth min;
  GridBreadth max;
  std::optional<GridBreadth> fit_content_limit;

  static GridTrackSize single(GridBreadth b) {
    return {b.is_flex() ? GridBreadth::keyword(GridBreadth::Kind::auto_) : b, b, std::nullopt};
  }
  bool operator==(const GridTrackSize&) const = default;
};

using GridLineNames = std::vector<std::string>;

// grid-template-rows / -columns: `line_names` holds the names of each line, one entry more than `tracks`.
// An auto-repeat (auto-fill / auto-fit) sits before track `auto_repeat_at`; layout expands it.
struct GridTrackList {
  std::vector<GridTrackSize> tracks;
  std::vector<GridLineNames> line_names{GridLineNames{}};

  enum class AutoRepeat : std::uint8_t { none, fill, fit };
  AutoRepeat auto_repeat = AutoRepeat::none;
  std::size_t auto_repeat_at = 0;
  std::vector<GridTrackSize> repeat_tracks;
  std::vector<GridLineNames> repeat_line_names;  // one more than repeat_tracks

  bool empty() const { return tracks.empty() && auto_repeat == AutoRepeat::none; }
  bool operator==(const GridTrackList&) const = default;
};

// grid-auto-rows / -columns: one or more track sizes, repeated as needed.
struct GridAutoTracks {
  std::vector<GridTrackSize> sizes{GridTrackSize{}};
  bool operator==(const GridAutoTracks&) const = default;
};

// One of grid-row-start / -end, grid-column-start / -end.
struct GridLine {
  enum class Kind : std::uint8_t { auto_, line, span };
  Kind kind = Kind::auto_;
  int integer = 0;   // 0 when only a name was given (then the first line of that name, or span 1)
  std::string name;  // empty for a plain number

  bool is_auto() const { return kind == Kind::auto_; }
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
  // The named rectangles; a name whose cells don't form one rectangle makes the whole value invalid, so
  // the parser never returns one.
  std::vector<Area> areas() const;
  bool operator==(const GridTemplateAreas&) const = default;
};

enum class GridAutoFlow : std::uint8_t { row, column, row_dense, column_dense };

// Each parser returns nothing for an invalid value, so the declaration is dropped.
// grid-template-rows / -columns: none or a track list with line names, repeat() included.
std::optional<GridTrackList> parse_grid_track_list(std::span<const ComponentValue> value);
std::optional<GridAutoTracks> parse_grid_auto_tracks(std::span<const ComponentValue> value);
// auto, <integer> && <name>?, span && [<integer> || <name>].
std::optional<GridLine> parse_grid_line(std::span<const ComponentValue> value);
std::optional<GridTemplateAreas> parse_grid_template_areas(std::span<const ComponentValue> value);
// [row | column] || dense.
std::optional<GridAutoFlow> parse_grid_auto_flow(std::span<const ComponentValue> value);

// Font- and viewport-relative lengths made px, where the element's font size and the viewport are known.
void absolutize(GridTrackList& list, const LengthContext& context);
void absolutize(GridAutoTracks& tracks, const LengthContext& context);

}  // namespace htmldraw::css
