// Where a multi-column row's content breaks into columns and how tall balanced columns are, on small
// flows of 10 px lines with breaks kept back by orphans, widows or break-inside and forced by break-before.
#include <gtest/gtest.h>

#include <vector>

#include "htmldraw/layout/multicol_formatting_context.h"

namespace htmldraw::layout {
namespace {

using Unit = MulticolFormattingContext::Unit;

// A line of the flow: 10 px tall from `top`, with what the flow allows before it.
struct Line {
  int top;
  bool may_break = true;
  bool must_break = false;
  int lead = -1;   // the top of the outermost box it begins, when above its own
  int trail = -1;  // the end edge of the boxes it ends, when below its own bottom
  int line = 0;    // which line of its paragraph it is, of how many
  int of = 1;
};

// The lines of one paragraph from `top`, for orphans and widows.
std::vector<Line> paragraph(int top, int count) {
  std::vector<Line> lines;
  for (int i = 0; i < count; ++i) lines.push_back({.top = top + 10 * i, .line = i, .of = count});
  return lines;
}

std::vector<Line> operator+(std::vector<Line> a, const std::vector<Line>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Unit> flow_of(const std::vector<Line>& lines) {
  std::vector<Unit> units;
  for (const Line& l : lines) {
    Unit u;
    u.top = l.top;
    u.bottom = l.top + 10;
    u.lead = l.lead >= 0 ? l.lead : l.top;
    u.trail = l.trail >= 0 ? l.trail : l.top + 10;
    u.may_break_before = l.may_break;
    u.must_break_before = l.must_break;
    u.line = static_cast<std::size_t>(l.line);
    u.lines_left = static_cast<std::size_t>(l.of - l.line);
    units.push_back(u);
  }
  return units;
}

struct BalanceCase {
  const char* name;
  std::vector<Line> lines;
  int count;
  int height;                        // the balanced column height
  std::vector<std::size_t> columns;  // the line each column starts with at that height
};

class ColumnBalancing : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(ColumnBalancing, FindsTheBalancedHeightAndItsBreaks) {
  const auto& c = GetParam();
  const std::vector<Unit> units = flow_of(c.lines);
  const CSSPixels bottom = units.empty() ? CSSPixels(0) : units.back().trail;
  const CSSPixels height =
      MulticolFormattingContext::balanced_height(units, 0, bottom, static_cast<std::size_t>(c.count));
  EXPECT_EQ(height, CSSPixels(c.height));
  EXPECT_EQ(MulticolFormattingContext::fill_columns(units, 0, height, units.size() + 1), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, ColumnBalancing,
    ::testing::Values(
        BalanceCase{"EvenLinesShareTwoColumns", {{0}, {10}, {20}, {30}}, 2, 20, {0, 2}},
        BalanceCase{"OddLinesLeaveTheLastColumnShort", {{0}, {10}, {20}, {30}, {40}}, 3, 20, {0, 2, 4}},
        BalanceCase{"MoreColumnsThanLinesUseOneEach", {{0}, {10}}, 4, 10, {0, 1}},
        // A place the flow may not break (break-inside: avoid) moves the break on, and the column grows.
        BalanceCase{"AKeptBreakMovesToTheNextPlace", {{0}, {10, false}, {20}, {30}}, 2, 20, {0, 2}},
        // With no place to break, the one column grows past the height that balances the rest.
        BalanceCase{"AKeptBreakGrowsTheColumn", {{0}, {10, false}, {20, false}}, 2, 15, {0}},
        // break-inside: avoid on the middle two lines.
        BalanceCase{"AvoidedBreaksKeepABlockWhole", {{0}, {10}, {20, false}, {30}}, 2, 30, {0, 3}},
        // break-before: column ends a column early; balancing shares the rest among the others.
        BalanceCase{"AForcedBreakStartsAColumn", {{0}, {10, true, true}, {20}, {30}}, 3, 20, {0, 1, 3}},
        BalanceCase{"ForcedBreaksBeyondTheCountMakeMoreColumns",
                    {{0}, {10, true, true}, {20, true, true}},
                    2,
                    10,
                    {0, 1, 2}},
        // A margin above a block is cut off at the break before it, its padding isn't; an end edge
        // has to fit.
        BalanceCase{"AColumnStartsAtTheBlockNotItsMargin", {{0}, {10}, {30}, {40}}, 2, 25, {0, 2}},
        BalanceCase{
            "AColumnStartsAtTheBlocksPadding", {{0}, {10}, {35, true, false, 30}, {45}, {55}}, 2, 35, {0, 2}},
        BalanceCase{"AnEndEdgeMustFitItsColumn", {{0}, {10, true, false, -1, 25}, {25}, {35}}, 2, 25, {0, 2}},
        // Widows: the break that would leave the first paragraph's last line alone moves back a line,
        // and the columns grow until the paragraph fits whole.
        BalanceCase{"AWidowGrowsTheColumns", paragraph(0, 6) + paragraph(60, 4), 2, 60, {0, 6}},
        // Orphans count the lines in the column, not in the paragraph: with every break in the second
        // column leaving one line alone, the latest is taken.
        BalanceCase{"AColumnWithOnlyLoneLinesBreaksLate", paragraph(0, 5), 3, 20, {0, 2, 4}},
        // Too short for two lines on either side: widows give way and the paragraph breaks after two,
        // but not after one: the columns grow until two fit.
        BalanceCase{"AShortParagraphKeepsItsOrphans", paragraph(0, 3), 2, 20, {0, 2}},
        BalanceCase{"AShortParagraphStillNeedsTwoLines",
                    paragraph(0, 3) + paragraph(30, 3) + paragraph(60, 3),
                    2,
                    50,
                    {0, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnFilling, ContentPastTheLastColumnRunsOnInMoreColumns) {
  const std::vector<Unit> units = flow_of({{0}, {10}, {20}, {30}, {40}});
  // Two columns 20 px tall hold four lines; the fifth goes to a third, as column-fill: auto leaves it.
  EXPECT_EQ(MulticolFormattingContext::fill_columns(units, 0, 20, units.size() + 1),
            (std::vector<std::size_t>{0, 2, 4}));
  // A line taller than the columns still takes one whole.
  EXPECT_EQ(MulticolFormattingContext::fill_columns(units, 0, 5, units.size() + 1),
            (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace htmldraw::layout
