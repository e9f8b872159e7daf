// Grid layout through the whole pipeline: the shorthands and placements as written in a page, the grid
// sizes that depend on the container (auto-fill, auto-fit) and grids sized by the layout around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "htmldraw/page/page.h"

namespace htmldraw {
namespace {

struct Rect {
  double x, y, width, height;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// Border boxes by element id, in page px; nothing drawn needs a font here.
std::map<std::string, Rect> boxes_of(const std::string& body) {
  std::map<std::string, Rect> out;
  auto page = prepare_page("<!DOCTYPE html><html><body style=\"margin:0\">" + body + "</body></html>");
  EXPECT_TRUE(page.has_value());
  if (!page) return out;
  text::FontCollection fonts;
  auto measured = measure(*page, {fonts, Viewport{}, nullptr});
  EXPECT_TRUE(measured.has_value());
  if (!measured) return out;
  for (const auto& box : measured->boxes) {
    // Rounded to 1/100 px so fractions of a third compare.
    auto r = [](double v) { return std::round(v * 100) / 100; };
    if (!box.id.empty()) out[box.id] = {r(box.transform.e), r(box.transform.f), r(box.width), r(box.height)};
  }
  return out;
}

TEST(GridPage, AnInvalidTrackListLeavesTheEarlierOne) {
  // repeat(0, …) is invalid, so 50px 50px still holds and b sits in the second column.
  auto b = boxes_of(
      "<div style=\"display:grid;width:200px;column-gap:8px;"
      "grid-template-columns:50px 50px;grid-template-columns:repeat(0, 10px)\">"
      "<div id=a></div><div id=b></div></div>");
  EXPECT_EQ(b["a"], (Rect{0, 0, 50, 0}));
  EXPECT_EQ(b["b"], (Rect{58, 0, 50, 0}));
}

TEST(GridPage, MathFunctionsInTrackListsResolveAgainstTheirBasis) {
  // 40vw of the 1280 px viewport is under 520px; the fr track takes what is left.
  auto b = boxes_of(
      "<div style=\"display:grid;width:1000px;grid-template-columns:min(40vw, 520px) minmax(0, 1fr)\">"
      "<div id=a></div><div id=b></div></div>");
  EXPECT_EQ(b["a"], (Rect{0, 0, 512, 0}));
  EXPECT_EQ(b["b"], (Rect{512, 0, 488, 0}));
  // A percentage inside min() is of the grid's own width, in repeat() too.
  auto p = boxes_of(
      "<div style=\"display:grid;width:1000px;grid-template-columns:repeat(2, min(30%, 520px)) "
      "calc(10% + 5px)\"><div id=a></div><div id=b></div><div id=c></div></div>");
  EXPECT_EQ(p["a"], (Rect{0, 0, 300, 0}));
  EXPECT_EQ(p["b"], (Rect{300, 0, 300, 0}));
  EXPECT_EQ(p["c"], (Rect{600, 0, 105, 0}));
}

TEST(GridPage, TemplateShorthandAreasAndGridAreaNames) {
  auto b = boxes_of(
      "<div style=\"display:grid;width:300px;gap:10px;"
      "grid-template:'head head' 20px 'side main' 40px / 100px 1fr\">"
      "<div id=main style=\"grid-area:main\"></div><div id=head style=\"grid-area:head\"></div>"
      "<div id=side style=\"grid-area:side\"></div><div id=next></div></div>");
  EXPECT_EQ(b["head"], (Rect{0, 0, 300, 20}));
  EXPECT_EQ(b["side"], (Rect{0, 30, 100, 40}));
  EXPECT_EQ(b["main"], (Rect{110, 30, 190, 40}));
  // An unplaced item goes to a new implicit row of auto height (nothing inside: 0 tall).
  EXPECT_EQ(b["next"], (Rect{0, 80, 100, 0}));

  // `grid` takes the same forms and resets the implicit grid; a line name alone fills all four lines.
  // (Chromium's boxes.) The line l exists only among the columns; in rows it names the first implicit
  // line past the explicit grid, so c goes below the auto-placed d.
  auto g = boxes_of(
      "<div style=\"display:grid;grid-auto-rows:50px;grid:10px / [l] 20px 1fr;width:100px\">"
      "<div id=a></div><div id=b></div><div id=c style=\"grid-area:l;height:5px\"></div>"
      "<div id=d style=\"height:7px\"></div></div>");
  EXPECT_EQ(g["a"], (Rect{0, 0, 20, 10}));
  EXPECT_EQ(g["b"], (Rect{20, 0, 80, 10}));
  EXPECT_EQ(g["d"], (Rect{0, 10, 20, 7}));
  EXPECT_EQ(g["c"], (Rect{0, 17, 20, 5}));
}

TEST(GridPage, RelativeLengthsInTracksFollowTheFontAndTheRoot) {
  auto b = boxes_of(
      "<style>html{font-size:8px}</style><div style=\"display:grid;font-size:10px;width:100px;"
      "grid-template-columns:3em 2rem 1fr;grid-auto-rows:1rem\"><div id=e></div><div id=r></div>"
      "<div id=f></div></div>");
  EXPECT_EQ(b["e"], (Rect{0, 0, 30, 8}));
  EXPECT_EQ(b["r"], (Rect{30, 0, 16, 8}));
  EXPECT_EQ(b["f"], (Rect{46, 0, 54, 8}));
}

TEST(GridPage, AutoFillCountsTracksAndAutoFitCollapsesTheEmptyOnes) {
  auto b = boxes_of(
      "<div style=\"display:grid;width:350px;column-gap:20px;grid-auto-rows:10px;"
      "grid-template-columns:repeat(auto-fill,minmax(100px,1fr))\">"
      "<div id=f1></div><div id=f2></div><div id=f3></div><div id=f4></div></div>"
      "<div style=\"display:grid;width:350px;grid-template-columns:repeat(auto-fit,100px);"
      "justify-content:center;height:10px\"><div id=fit></div></div>");
  // Three 100px tracks and two gaps fit in 350px; the fr shares what is left, in 1/64 px as the reference
  // engine does: 103.328125 twice and 103.34375 for the last, so the three still fill 310px.
  EXPECT_EQ(b["f1"], (Rect{0, 0, 103.33, 10}));
  EXPECT_EQ(b["f3"], (Rect{246.66, 0, 103.34, 10}));
  EXPECT_EQ(b["f4"], (Rect{0, 10, 103.33, 10}));
  // Two of the three repeated tracks are empty: they collapse, and the one left is centred.
  EXPECT_EQ(b["fit"], (Rect{125, 20, 100, 10}));
}

TEST(GridPage, EqualFrTracksThatTheUnitCantSplitEvenlyStillFillTheGrid) {
  // 100px over seven 1fr tracks is 914.29/64 px each: the odd 1/64 px goes to the track the reference
  // engine gives it to (14.28125 px for six, 14.296875 px for the fourth).
  std::string items;
  for (int i = 0; i < 7; ++i) items += "<div id=t" + std::to_string(i) + "></div>";
  auto b =
      boxes_of("<div style=\"display:grid;width:100px;grid-template-columns:repeat(7,1fr);height:2px\">" +
               items + "</div>");
  const double widths[] = {14.28, 14.28, 14.28, 14.3, 14.28, 14.28, 14.28};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(b["t" + std::to_string(i)].width, widths[i]) << "track " << i;
}

// The expectations below are Chromium's for the same markup.
TEST(GridPage, NamedAndNegativeLinesAndImplicitTracksBeforeTheGrid) {
  auto b = boxes_of(
      "<div id=g style=\"display:grid;width:max-content;grid-template-columns:[a] 50px [b] 50px [c];"
      "grid-auto-columns:30px;grid-auto-rows:10px\">"
      "<div id=n1 style=\"grid-column:b / c\"></div>"
      "<div id=n2 style=\"grid-column:-4 / span 1;grid-row:2\"></div>"
      "<div id=n3 style=\"grid-row:1;grid-column:a\"></div></div>");
  // Line -4 lies before the explicit grid: an implicit 30px column is added there.
  EXPECT_EQ(b["g"].width, 130);
  EXPECT_EQ(b["n2"], (Rect{0, 10, 30, 10}));
  EXPECT_EQ(b["n1"], (Rect{80, 0, 50, 10}));
  EXPECT_EQ(b["n3"], (Rect{30, 0, 50, 10}));
}

TEST(GridPage, DenseFlowBackfillsHoles) {
  auto grid = [](const char* flow, const char* axis, const char* tracks, const std::string& p) {
    return std::string("<div style=\"display:grid;grid-auto-rows:10px;") + tracks +
           ";grid-auto-flow:" + flow + "\"><div id=" + p + "1 style=\"" + axis +
           ":span 2\"></div><div id=" + p + "2 style=\"" + axis + ":span 2\"></div><div id=" + p +
           "3></div></div>";
  };
  const char* columns = "grid-template-columns:repeat(3,20px)";
  const char* both = "grid-template-columns:repeat(3,20px);grid-template-rows:repeat(3,10px)";
  auto b =
      boxes_of(grid("row", "grid-column", columns, "s") + grid("row dense", "grid-column", columns, "d") +
               grid("column", "grid-row", both, "c") + grid("column dense", "grid-row", both, "e"));
  EXPECT_EQ(b["s3"], (Rect{40, 10, 20, 10}));  // after the last placed item
  EXPECT_EQ(b["d2"], (Rect{0, 30, 40, 10}));
  EXPECT_EQ(b["d3"], (Rect{40, 20, 20, 10}));  // into the hole of the first row
  // Column flow walks down the rows first.
  EXPECT_EQ(b["c2"], (Rect{20, 40, 20, 20}));
  EXPECT_EQ(b["c3"], (Rect{20, 60, 20, 10}));
  EXPECT_EQ(b["e3"], (Rect{0, 90, 20, 10}));
}

TEST(GridPage, AutoItemsFlowAroundOverlappingPlacedItemsAndRowLockedOnes) {
  auto b = boxes_of(
      "<div style=\"display:grid;grid-template-columns:repeat(4,10px);grid-auto-rows:10px\">"
      "<div style=\"grid-column:1/3;grid-row:1\"></div><div style=\"grid-column:2/4;grid-row:1\"></div>"
      "<div id=c></div><div id=d style=\"grid-column:span 2\"></div><div id=e style=\"grid-row:2\"></div>"
      "</div>");
  EXPECT_EQ(b["e"], (Rect{0, 10, 10, 10}));  // row-locked items go first
  EXPECT_EQ(b["c"], (Rect{30, 0, 10, 10}));  // past both placed items, which overlap each other
  EXPECT_EQ(b["d"], (Rect{10, 10, 20, 10}));
}

// Dense placement of thousands of spanning items: each one is packed into the first hole it fits.
TEST(GridPage, DenseFlowOfManySpanningItemsPacksThemWithoutOverlap) {
  constexpr int kItems = 2000;
  std::string html =
      "<div style=\"display:grid;grid-auto-flow:dense;grid-template-columns:repeat(100,1px);"
      "grid-auto-rows:1px\">";
  int cells = 0;
  for (int i = 0; i < kItems; ++i) {
    int span = i % 3 == 0 ? 1 : 7;
    cells += span;
    html +=
        "<div id=i" + std::to_string(i) + " style=\"grid-column:span " + std::to_string(span) + "\"></div>";
  }
  auto b = boxes_of(html + "</div>");
  std::vector<Rect> placed;
  for (int i = 0; i < kItems; ++i) {
    auto it = b.find("i" + std::to_string(i));
    ASSERT_NE(it, b.end()) << i;
    placed.push_back(it->second);
  }
  double bottom = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Rect& r = placed[i];
    ASSERT_LE(r.x + r.width, 100) << i;
    bottom = std::max(bottom, r.y + r.height);
    for (std::size_t j = 0; j < i; ++j) {
      const Rect& o = placed[j];
      bool overlap =
          r.x < o.x + o.width && o.x < r.x + r.width && r.y < o.y + o.height && o.y < r.y + r.height;
      ASSERT_FALSE(overlap) << i << " overlaps " << j;
    }
  }
  // The single cells fill the holes the long items leave, so no more than one row is partly empty.
  EXPECT_LE(bottom, std::ceil(cells / 100.0) + 1);
}

// Dense row flow as the placement algorithm reads, cell by cell: the first position in row-major order
// where an item fits, searched from the start for each item.
struct DenseItem {
  int column = 0, row = 0;  // a fixed line (from 1), or 0 for auto
  int column_span = 1, row_span = 1;
};

std::vector<Rect> dense_by_cells(const std::vector<DenseItem>& items, int columns) {
  std::vector<std::vector<bool>> taken;
  auto fits = [&](int c, int r, const DenseItem& it) {
    for (int y = r; y < r + it.row_span; ++y) {
      for (int x = c; x < c + it.column_span; ++x) {
        if (x >= columns || (y < static_cast<int>(taken.size()) && taken[y][x])) return false;
      }
    }
    return true;
  };
  std::vector<Rect> placed(items.size());
  auto take = [&](std::size_t i, int c, int r) {
    const DenseItem& it = items[i];
    if (static_cast<int>(taken.size()) < r + it.row_span)
      taken.resize(r + it.row_span, std::vector<bool>(columns));
    for (int y = r; y < r + it.row_span; ++y) {
      for (int x = c; x < c + it.column_span; ++x) taken[y][x] = true;
    }
    placed[i] = {c * 10.0, r * 10.0, it.column_span * 10.0, it.row_span * 10.0};
  };
  for (std::size_t i = 0; i < items.size(); ++i) {  // fixed in both axes
    if (items[i].column && items[i].row) take(i, items[i].column - 1, items[i].row - 1);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {  // locked to a row
    if (items[i].column || !items[i].row) continue;
    int c = 0;
    while (c + items[i].column_span <= columns && !fits(c, items[i].row - 1, items[i])) ++c;
    if (c + items[i].column_span > columns) {
      ADD_FAILURE() << "a locked item past the explicit columns";
      return placed;
    }
    take(i, c, items[i].row - 1);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DenseItem& it = items[i];
    if (it.row) continue;
    int r = 0;
    if (it.column) {
      while (!fits(it.column - 1, r, it)) ++r;
      take(i, it.column - 1, r);
      continue;
    }
    for (int c = 0;; ++c) {
      if (c + it.column_span > columns) c = 0, ++r;
      if (fits(c, r, it)) {
        take(i, c, r);
        break;
      }
    }
  }
  return placed;
}

// Dense packing remembers where earlier searches ended: every kind of item, mixed so that holes of each
// size open and close, still lands where a search from the start puts it.
TEST(GridPage, DenseFlowPlacesEachItemAtTheFirstPositionThatFits) {
  constexpr int kColumns = 9;
  std::vector<DenseItem> items;
  unsigned seed = 7;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Items locked to a row go two to an odd row, and fixed ones to even rows, so that the locked ones
  // always fit inside the explicit columns.
  int locked = 0;
  for (int i = 0; i < 300; ++i) {
    DenseItem it;
    it.column_span = 1 + static_cast<int>(next(4));
    it.row_span = next(4) == 0 ? 2 : 1;
    const unsigned kind = next(10);
    if (kind == 0) it.column = 1 + static_cast<int>(next(kColumns - it.column_span + 1));
    if (kind == 1) it.row = 2 * (locked++ / 2) + 1, it.row_span = 1;
    if (kind == 2 && i % 5 == 0) {
      it.column = 1 + static_cast<int>(next(kColumns - it.column_span + 1));
      it.row = 2 * static_cast<int>(next(20)) + 2, it.row_span = 1;
    }
    items.push_back(it);
  }
  std::string html = "<div style=\"display:grid;grid-auto-flow:row dense;grid-template-columns:repeat(" +
                     std::to_string(kColumns) + ",10px);grid-auto-rows:10px\">";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DenseItem& it = items[i];
    auto line = [](int fixed, int span) {
      return (fixed ? std::to_string(fixed) + " / " : std::string()) + "span " + std::to_string(span);
    };
    html += "<div id=i" + std::to_string(i) + " style=\"grid-column:" + line(it.column, it.column_span) +
            ";grid-row:" + line(it.row, it.row_span) + "\"></div>";
  }
  auto b = boxes_of(html + "</div>");
  const std::vector<Rect> expected = dense_by_cells(items, kColumns);
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(b["i" + std::to_string(i)], expected[i]) << "item " << i;
  }
}

TEST(GridPage, GridsTakeTheirIntrinsicWidthInFlexAndBlockLayout) {
  auto b = boxes_of(
      "<div style=\"display:flex\"><div id=ig style=\"display:grid;grid-template-columns:auto 30px 1fr;"
      "column-gap:5px\"><div style=\"width:25px;height:5px\"></div><div></div><div style=\"width:12px\">"
      "</div></div><div id=after style=\"width:10px;height:10px\"></div></div>"
      "<div style=\"width:max-content\"><div id=inner style=\"display:grid;grid-template-columns:"
      "minmax(10px,max-content) fit-content(20px)\"><div style=\"width:40px;height:4px\"></div>"
      "<div style=\"height:4px\"><div style=\"width:40px;height:4px\"></div></div></div></div>");
  EXPECT_EQ(b["ig"].width, 25 + 5 + 30 + 5 + 12);
  EXPECT_EQ(b["after"].x, 77);
  // The item's minimum contribution holds the fit-content(20px) track at 40px.
  EXPECT_EQ(b["inner"].width, 80);
}

TEST(GridPage, HugeLineNumbersAndSpansStayBounded) {
  std::string many;
  for (int i = 0; i < 60; ++i) many += "<div style=\"grid-column:span 9999\"></div><div></div>";
  auto b = boxes_of(
      "<div style=\"display:grid;grid-template-columns:repeat(100000,1px);grid-auto-rows:1px;width:50px\">"
      "<div id=far style=\"grid-column:99999 / span 99999;grid-row:-99999\"></div>"
      "<div id=auto style=\"grid-column:span 99999\"></div>" +
      many + "</div>");
  EXPECT_TRUE(b.count("far") && b.count("auto"));
}

}  // namespace
}  // namespace htmldraw
