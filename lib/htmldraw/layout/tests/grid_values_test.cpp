// Reading the grid properties' text: track lists with names and repeat(), placements, areas and auto-flow,
// and the values that must be refused.
#include <gtest/gtest.h>

#include "htmldraw/layout/grid_values.h"

namespace htmldraw::layout {
namespace {

using K = GridBreadth::Kind;

// Each entry of line_names belongs to a grid line, not a track, so five tracks have six entries:
// one before each track and one after the last. An unnamed line keeps an empty entry, which holds
// the indices in step.
TEST(GridValues, TrackListsKeepSizesAndTheNamesOfEveryLine) {
  auto list =
      parse_grid_track_list("[a] 10px [b c] minmax(20%, 1fr) fit-content(3em) [d] auto 2fr", {20, 16});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->tracks.size(), 5u);
  EXPECT_EQ(list->tracks[0], GridTrackSize::single(GridBreadth::fixed(10)));
  // The percentage sits in the second argument, apart from the pixels, as it can't be turned into
  // pixels before the container's size is known.
  EXPECT_EQ(list->tracks[1].min, GridBreadth::fixed(0, 20));
  EXPECT_EQ(list->tracks[1].max, GridBreadth::fraction(1));
  // fit-content() reads as a max-content maximum with its limit kept separately.
  EXPECT_EQ(list->tracks[2].max.kind, K::MaxContent);
  EXPECT_EQ(list->tracks[2].fit_content_limit, GridBreadth::fixed(60));  // 3em at 20px
  // A bare fr is minmax(auto, fr).
  EXPECT_EQ(list->tracks[3], GridTrackSize{});
  EXPECT_EQ(list->tracks[4].min.kind, K::Auto);
  EXPECT_EQ(list->tracks[4].max, GridBreadth::fraction(2));
  ASSERT_EQ(list->line_names.size(), 6u);
  EXPECT_EQ(list->line_names[0], (GridLineNames{"a"}));
  EXPECT_EQ(list->line_names[1], (GridLineNames{"b", "c"}));
  EXPECT_EQ(list->line_names[3], (GridLineNames{"d"}));
  EXPECT_TRUE(list->line_names[5].empty());
  EXPECT_EQ(list->auto_repeat, GridTrackList::AutoRepeat::None);

  // Both "none" and empty text succeed with an empty list; a missing result is kept for text that
  // is refused.
  auto none = parse_grid_track_list("none");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(parse_grid_track_list("")->empty());
}

TEST(GridValues, IntegerRepeatsExpandAndJoinTheirEdgeNames) {
  auto list = parse_grid_track_list("[s] repeat(2, [x] 1fr [y]) [e]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->tracks.size(), 2u);
  // Where two copies meet, the end names of one and the start names of the next fall on the same
  // line. Written out, the list is [s x] 1fr [y x] 1fr [y e]: two tracks, three lines.
  EXPECT_EQ(list->line_names[0], (GridLineNames{"s", "x"}));
  EXPECT_EQ(list->line_names[1], (GridLineNames{"y", "x"}));
  EXPECT_EQ(list->line_names[2], (GridLineNames{"y", "e"}));
  // A huge count is capped, not allocated.
  auto big = parse_grid_track_list("repeat(100000000, 1px)");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->tracks.size(), static_cast<std::size_t>(kMaxGridTracks));
}

TEST(GridValues, AutoRepeatsWaitForTheContainerSize) {
  auto list = parse_grid_track_list("40px repeat(auto-fill, [c] minmax(150px, 1fr)) 20px");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->auto_repeat, GridTrackList::AutoRepeat::Fill);
  // The index counts the plain tracks before the repeat, here just 40px. The repeated track stays
  // out of tracks, which holds only 40px and 20px.
  EXPECT_EQ(list->auto_repeat_at, 1u);
  ASSERT_EQ(list->repeat_tracks.size(), 1u);
  EXPECT_EQ(list->repeat_tracks[0].min, GridBreadth::fixed(150));
  EXPECT_EQ(list->repeat_line_names[0], (GridLineNames{"c"}));
  EXPECT_EQ(list->tracks.size(), 2u);
  auto fit = parse_grid_track_list("repeat(auto-fit, 100px)");
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->auto_repeat, GridTrackList::AutoRepeat::Fit);
}

// An automatic repeat needs a definite size to work out how many copies fit, so 1fr or auto alone
// can't be repeated that way, and a list can have only one such repeat. An fr is refused as a
// minimum.
TEST(GridValues, InvalidTrackListsAreRefused) {
  for (const char* bad :
       {"10", "1fr fr", "minmax(1fr, 10px)", "minmax(10px)", "repeat(0, 10px)", "repeat(auto-fill, 1fr)",
        "repeat(auto-fill, auto)", "repeat(auto-fill, 10px) repeat(auto-fit, 10px)", "fit-content(auto)",
        "-10px", "[a", "repeat(2.5, 10px)", "10px)", "calc(10px + 5%)"}) {
    EXPECT_FALSE(parse_grid_track_list(bad)) << bad;
  }
  // Unlike a track list, this one must name at least one track.
  EXPECT_FALSE(parse_grid_auto_tracks(""));
  auto autos = parse_grid_auto_tracks("minmax(40px, auto) 1fr");
  ASSERT_TRUE(autos);
  EXPECT_EQ(autos->size(), 2u);
}

TEST(GridValues, LinesAreNumbersNamesAndSpans) {
  struct Case {
    const char* text;
    GridLine::Kind kind;
    int integer;
    const char* name;
  };
  // An integer of 0 means that no number was written, which is unambiguous because a written 0 is
  // refused below. Number and name may come in either order, and 20000 is clamped to the cap, not
  // refused.
  for (const auto& c : std::vector<Case>{{"auto", GridLine::Kind::Auto, 0, ""},
                                         {"3", GridLine::Kind::Line, 3, ""},
                                         {"-1", GridLine::Kind::Line, -1, ""},
                                         {"side", GridLine::Kind::Line, 0, "side"},
                                         {"2 side", GridLine::Kind::Line, 2, "side"},
                                         {"side -2", GridLine::Kind::Line, -2, "side"},
                                         {"span 2", GridLine::Kind::Span, 2, ""},
                                         {"span side", GridLine::Kind::Span, 0, "side"},
                                         {"3 span", GridLine::Kind::Span, 3, ""},
                                         {"20000", GridLine::Kind::Line, kMaxGridTracks, ""}}) {
    auto line = parse_grid_line(c.text);
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->kind, c.kind) << c.text;
    EXPECT_EQ(line->integer, c.integer) << c.text;
    EXPECT_EQ(line->name, c.name) << c.text;
  }
  // A span needs a positive number or a name, and auto stands alone.
  for (const char* bad : {"0", "span", "span -1", "span 2 span", "a b", "1.5", "auto 2", ""}) {
    EXPECT_FALSE(parse_grid_line(bad)) << bad;
  }
}

TEST(GridValues, AreasMustBeRectangles) {
  auto areas = parse_grid_template_areas("\"head head\" \"side main\" \". main\"");
  ASSERT_TRUE(areas);
  EXPECT_EQ(areas->rows, 3u);
  EXPECT_EQ(areas->columns, 2u);
  auto list = areas->areas();
  // The dot makes no area, leaving head, side and main. Indices start at 0 and ends are exclusive,
  // so main in the second and third rows runs from 1 to 3.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "main");
  EXPECT_EQ(list[2].row_start, 1u);
  EXPECT_EQ(list[2].row_end, 3u);
  EXPECT_EQ(list[2].column_start, 1u);
  // Dots need no spaces; a run of them is one empty cell.
  auto dots = parse_grid_template_areas("'a...b'");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->columns, 3u);
  EXPECT_EQ(parse_grid_template_areas("none")->rows, 0u);
  // In turn: rows of unequal length, an area split by another, an L-shaped area, missing quotes,
  // and a row without cells.
  for (const char* bad : {"\"a b\" \"a\"", "\"a b a\"", "\"a a\" \"b a\"", "a b", "\"\""}) {
    EXPECT_FALSE(parse_grid_template_areas(bad)) << bad;
  }
}

TEST(GridValues, AutoFlowTakesADirectionAndDense) {
  EXPECT_EQ(parse_grid_auto_flow("row"), GridAutoFlow::Row);
  // Without a direction, dense means row; with one, the words may come in either order.
  EXPECT_EQ(parse_grid_auto_flow("dense"), GridAutoFlow::RowDense);
  EXPECT_EQ(parse_grid_auto_flow("dense column"), GridAutoFlow::ColumnDense);
  EXPECT_EQ(parse_grid_auto_flow("column"), GridAutoFlow::Column);
  EXPECT_FALSE(parse_grid_auto_flow("row column"));
  EXPECT_FALSE(parse_grid_auto_flow("dense dense"));
}

}  // namespace
}  // namespace htmldraw::layout
