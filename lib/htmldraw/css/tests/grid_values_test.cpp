// Reading the grid properties: track lists with names and repeat(), placements, areas and auto-flow, and
// the values that must be refused.
#include <gtest/gtest.h>

#include "htmldraw/css/grid_values.h"
#include "test_support.h"

namespace htmldraw::css {
namespace {

using K = GridBreadth::Kind;
using testing::values_of;

std::optional<GridTrackList> track_list(std::string_view text) {
  return parse_grid_track_list(values_of(text));
}
std::optional<GridAutoTracks> auto_tracks(std::string_view text) {
  return parse_grid_auto_tracks(values_of(text));
}
std::optional<GridLine> line_of(std::string_view text) { return parse_grid_line(values_of(text)); }
std::optional<GridTemplateAreas> areas_of(std::string_view text) {
  return parse_grid_template_areas(values_of(text));
}
std::optional<GridAutoFlow> flow_of(std::string_view text) { return parse_grid_auto_flow(values_of(text)); }

// A length breadth as px and percent, in a 20px font.
std::pair<double, double> px_percent(const GridBreadth& b) {
  EXPECT_TRUE(b.is_length());
  auto r = resolve_length(b.length, LengthContext{20, 16, 1280, 720});
  EXPECT_TRUE(r.linear);
  return {r.px, r.percent};
}

TEST(GridValues, TrackListsKeepSizesAndTheNamesOfEveryLine) {
  auto list = track_list("[a] 10px [b c] minmax(20%, 1fr) fit-content(3em) [d] auto 2fr");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->tracks.size(), 5u);
  EXPECT_EQ(px_percent(list->tracks[0].min), std::pair(10.0, 0.0));
  EXPECT_EQ(list->tracks[0].min, list->tracks[0].max);
  EXPECT_EQ(px_percent(list->tracks[1].min), std::pair(0.0, 20.0));
  EXPECT_EQ(list->tracks[1].max.kind, K::flex);
  EXPECT_EQ(list->tracks[1].max.flex, 1);
  EXPECT_EQ(list->tracks[2].max.kind, K::max_content);
  ASSERT_TRUE(list->tracks[2].fit_content_limit);
  EXPECT_EQ(px_percent(*list->tracks[2].fit_content_limit), std::pair(60.0, 0.0));  // 3em at 20px
  EXPECT_EQ(list->tracks[3], GridTrackSize{});
  // A bare fr is minmax(auto, fr).
  EXPECT_EQ(list->tracks[4].min.kind, K::auto_);
  EXPECT_EQ(list->tracks[4].max.flex, 2);
  ASSERT_EQ(list->line_names.size(), 6u);
  EXPECT_EQ(list->line_names[0], (GridLineNames{"a"}));
  EXPECT_EQ(list->line_names[1], (GridLineNames{"b", "c"}));
  EXPECT_EQ(list->line_names[3], (GridLineNames{"d"}));
  EXPECT_TRUE(list->line_names[5].empty());
  EXPECT_EQ(list->auto_repeat, GridTrackList::AutoRepeat::none);

  auto none = track_list("none");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(GridValues, MathFunctionsAreBreadthsAnywhereALengthIs) {
  auto list =
      track_list("min(40vw, 520px) minmax(0, 1fr) repeat(2, calc(10px + 5%)) fit-content(max(1em, 10%))");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->tracks.size(), 5u);
  absolutize(*list, LengthContext{20, 16, 1000, 720});
  EXPECT_EQ(px_percent(list->tracks[0].min), std::pair(400.0, 0.0));
  EXPECT_EQ(px_percent(list->tracks[0].max), std::pair(400.0, 0.0));
  EXPECT_EQ(px_percent(list->tracks[2].min), std::pair(10.0, 5.0));
  EXPECT_EQ(list->tracks[2], list->tracks[3]);
  // max() over a percentage stays an expression until the basis is known.
  ASSERT_TRUE(list->tracks[4].fit_content_limit);
  auto r = resolve_length(list->tracks[4].fit_content_limit->length, {});
  EXPECT_FALSE(r.linear);
  EXPECT_EQ(evaluate(r.tree, 100), 20);
  EXPECT_EQ(evaluate(r.tree, 1000), 100);
}

TEST(GridValues, IntegerRepeatsExpandAndJoinTheirEdgeNames) {
  auto list = track_list("[s] repeat(2, [x] 1fr [y]) [e]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->tracks.size(), 2u);
  EXPECT_EQ(list->line_names[0], (GridLineNames{"s", "x"}));
  EXPECT_EQ(list->line_names[1], (GridLineNames{"y", "x"}));
  EXPECT_EQ(list->line_names[2], (GridLineNames{"y", "e"}));
  // A huge count is capped, not allocated.
  auto big = track_list("repeat(100000000, 1px)");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->tracks.size(), static_cast<std::size_t>(kMaxGridTracks));
}

TEST(GridValues, AutoRepeatsWaitForTheContainerSize) {
  auto list = track_list("40px repeat(auto-fill, [c] minmax(150px, 1fr)) 20px");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->auto_repeat, GridTrackList::AutoRepeat::fill);
  EXPECT_EQ(list->auto_repeat_at, 1u);
  ASSERT_EQ(list->repeat_tracks.size(), 1u);
  EXPECT_EQ(px_percent(list->repeat_tracks[0].min), std::pair(150.0, 0.0));
  EXPECT_EQ(list->repeat_line_names[0], (GridLineNames{"c"}));
  EXPECT_EQ(list->tracks.size(), 2u);
  auto fit = track_list("repeat(auto-fit, 100px)");
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->auto_repeat, GridTrackList::AutoRepeat::fit);
}

TEST(GridValues, InvalidTrackListsAreRefused) {
  for (const char* bad :
       {"10", "1fr fr", "minmax(1fr, 10px)", "minmax(10px)", "repeat(0, 10px)", "repeat(auto-fill, 1fr)",
        "repeat(auto-fill, auto)", "repeat(auto-fill, 10px) repeat(auto-fit, 10px)", "fit-content(auto)",
        "-10px", "[a", "repeat(2.5, 10px)", "10px)", "calc(10px * 5%)", "min(10px, 1fr)", "[span] 10px",
        ""}) {
    EXPECT_FALSE(track_list(bad)) << bad;
  }
  EXPECT_FALSE(auto_tracks(""));
  auto autos = auto_tracks("minmax(40px, auto) 1fr");
  ASSERT_TRUE(autos);
  EXPECT_EQ(autos->sizes.size(), 2u);
}

TEST(GridValues, LinesAreNumbersNamesAndSpans) {
  struct Case {
    const char* text;
    GridLine::Kind kind;
    int integer;
    const char* name;
  };
  for (const auto& c : std::vector<Case>{{"auto", GridLine::Kind::auto_, 0, ""},
                                         {"3", GridLine::Kind::line, 3, ""},
                                         {"-1", GridLine::Kind::line, -1, ""},
                                         {"side", GridLine::Kind::line, 0, "side"},
                                         {"2 side", GridLine::Kind::line, 2, "side"},
                                         {"side -2", GridLine::Kind::line, -2, "side"},
                                         {"span 2", GridLine::Kind::span, 2, ""},
                                         {"span side", GridLine::Kind::span, 0, "side"},
                                         {"3 span", GridLine::Kind::span, 3, ""},
                                         {"20000", GridLine::Kind::line, kMaxGridTracks, ""}}) {
    auto line = line_of(c.text);
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->kind, c.kind) << c.text;
    EXPECT_EQ(line->integer, c.integer) << c.text;
    EXPECT_EQ(line->name, c.name) << c.text;
  }
  for (const char* bad : {"0", "span", "span -1", "span 2 span", "a b", "1.5", "auto 2", ""}) {
    EXPECT_FALSE(line_of(bad)) << bad;
  }
}

TEST(GridValues, AreasMustBeRectangles) {
  auto areas = areas_of("\"head head\" \"side main\" \". main\"");
  ASSERT_TRUE(areas);
  EXPECT_EQ(areas->rows, 3u);
  EXPECT_EQ(areas->columns, 2u);
  auto list = areas->areas();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "main");
  EXPECT_EQ(list[2].row_start, 1u);
  EXPECT_EQ(list[2].row_end, 3u);
  EXPECT_EQ(list[2].column_start, 1u);
  // Dots need no spaces; a run of them is one empty cell.
  auto dots = areas_of("'a...b'");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->columns, 3u);
  EXPECT_EQ(areas_of("none")->rows, 0u);
  for (const char* bad : {"\"a b\" \"a\"", "\"a b a\"", "\"a a\" \"b a\"", "a b", "\"\""}) {
    EXPECT_FALSE(areas_of(bad)) << bad;
  }
}

TEST(GridValues, AutoFlowTakesADirectionAndDense) {
  EXPECT_EQ(flow_of("row"), GridAutoFlow::row);
  EXPECT_EQ(flow_of("dense"), GridAutoFlow::row_dense);
  EXPECT_EQ(flow_of("dense column"), GridAutoFlow::column_dense);
  EXPECT_EQ(flow_of("column"), GridAutoFlow::column);
  EXPECT_FALSE(flow_of("row column"));
  EXPECT_FALSE(flow_of("dense dense"));
}

}  // namespace
}  // namespace htmldraw::css
