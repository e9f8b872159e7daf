// Reads the grid properties from their CSS text (as the style stage keeps them, var() already substituted)
// into the layout's grid records. Each parser returns nothing for a value it can't read, which the caller
// treats as the property's initial value, as an invalid declaration would be.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "htmldraw/layout/grid_style.h"

namespace htmldraw::layout {

// Relative units in track sizes resolve against these.
struct GridUnits {
  CSSPixels font_size = 16;
  CSSPixels root_font_size = 16;
  CSSPixels viewport_width = 1280;
  CSSPixels viewport_height = 720;
};

// Integer repeat() counts and the tracks they expand to are capped here; a browser clamps as well.
inline constexpr int kMaxGridTracks = 10000;

// grid-template-rows / -columns: none (empty text) or a track list with line names, repeat() included.
std::optional<GridTrackList> parse_grid_track_list(std::string_view text, const GridUnits& units = {});
// grid-auto-rows / -columns: one or more track sizes.
std::optional<std::vector<GridTrackSize>> parse_grid_auto_tracks(std::string_view text,
                                                                 const GridUnits& units = {});
// grid-row-start and its siblings: auto, <integer> && <name>?, span && [<integer> || <name>].
std::optional<GridLine> parse_grid_line(std::string_view text);
// grid-template-areas: none or strings of cell names forming rectangles.
std::optional<GridTemplateAreas> parse_grid_template_areas(std::string_view text);
// grid-auto-flow: [row | column] || dense.
std::optional<GridAutoFlow> parse_grid_auto_flow(std::string_view text);

}  // namespace htmldraw::layout
