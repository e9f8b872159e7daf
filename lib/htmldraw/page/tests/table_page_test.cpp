// Tables end to end, measured and drawn with Ahem (every glyph a 10 px square at font-size 10px): cells
// placed in the grid by colspan and rowspan, anonymous table boxes, column widths, fixed layout,
// collapsed borders, vertical-align, and backgrounds painted behind cells but not between them.
#include <gtest/gtest.h>

#include <string>

#include "ahem_page.h"

namespace htmldraw {
namespace {

using testing::Rgb;

class TablePageTest : public testing::AhemPageTest {
 protected:
  // Cells without the user agent's padding and spacing, so sizes are the glyphs' own.
  static std::string page(const std::string& body) {
    return "<style>table { border-spacing: 0 } td, th { padding: 0 }</style>"
           "<body style=\"margin:0;background:white;font:10px/1 Ahem\">" +
           body + "</body>";
  }

  Measurement measured(const std::string& body) { return measured_html(page(body), 400, 200); }
  paint::Picture drawn(const std::string& body) { return drawn_html(page(body), 400, 200); }
};

struct TableRect {
  float x, y, width, height;
};

const ElementBox& box_of(const Measurement& m, const std::string& id) {
  for (const auto& b : m.boxes)
    if (b.id == id) return b;
  static const ElementBox kMissing;
  ADD_FAILURE() << "no element #" << id;
  return kMissing;
}

void expect_box(const Measurement& m, const std::string& id, TableRect r) {
  const ElementBox& b = box_of(m, id);
  EXPECT_FLOAT_EQ(b.transform.e, r.x) << "#" << id;
  EXPECT_FLOAT_EQ(b.transform.f, r.y) << "#" << id;
  EXPECT_FLOAT_EQ(b.width, r.width) << "#" << id;
  EXPECT_FLOAT_EQ(b.height, r.height) << "#" << id;
}

// Cells take the next slots free of cells spanning down from rows above; a rowspan stops at its row
// group's end and a colspan of 0 counts as 1.
TEST_F(TablePageTest, CellsFillTheGridBySpans) {
  auto m = measured(
      "<table><tbody>"
      "<tr><td id=a rowspan=2>X</td><td id=b colspan=2>XXXX</td><td id=z colspan=0>X</td></tr>"
      "<tr><td id=c>XX</td><td id=d rowspan=9>XX</td></tr>"
      "</tbody><tbody><tr><td id=e>X</td></tr></tbody></table>");
  expect_box(m, "a", {0, 0, 10, 20});
  expect_box(m, "b", {10, 0, 40, 10});
  expect_box(m, "z", {50, 0, 10, 10});
  expect_box(m, "c", {10, 10, 20, 10});
  expect_box(m, "d", {30, 10, 20, 10});  // cut to the two rows of its group
  expect_box(m, "e", {0, 20, 10, 10});
}

// Table parts outside a table get the table, row and cell boxes they need around them.
TEST_F(TablePageTest, MisparentedPartsGetAnonymousTableBoxes) {
  auto m = measured(
      "<div id=row><div id=p style=\"display:table-cell\">XX</div> <div id=q "
      "style=\"display:table-cell\">X</div>"
      "</div><div id=t style=\"display:table\"><span id=loose>XXX</span></div>");
  expect_box(m, "p", {0, 0, 20, 10});
  expect_box(m, "q", {20, 0, 10, 10});
  expect_box(m, "t", {0, 10, 30, 10});  // its text in an anonymous row and cell, shrunk to fit
}

// Column widths: a table wider than its content shares the rest by the columns' max widths; a
// percentage is of the table; a table never gets narrower than its cells' min-content widths.
TEST_F(TablePageTest, WidthIsSharedAmongColumns) {
  struct Case {
    const char* name;
    const char* table;
    TableRect first, second;
  };
  const Case cases[] = {
      {"by max widths",
       "<table style=\"width:200px\"><tr><td id=a>X</td><td id=b>XXX</td></tr></table>",
       {0, 0, 50, 10},
       {50, 0, 150, 10}},
      {"a percentage",
       "<table style=\"width:200px\"><tr><td id=a style=\"width:25%\">X</td><td id=b>XXX</td></tr></table>",
       {0, 0, 50, 10},
       {50, 0, 150, 10}},
      {"a fixed width",
       "<table style=\"width:200px\"><tr><td id=a style=\"width:80px\">X</td><td id=b>X</td></tr></table>",
       {0, 0, 80, 10},
       {80, 0, 120, 10}},
      {"too narrow",
       "<table style=\"width:10px\"><tr><td id=a>XX XX</td><td id=b>XXX</td></tr></table>",
       {0, 0, 20, 20},
       {20, 0, 30, 20}},
      {"automatic width",
       "<table><tr><td id=a>XX XX</td><td id=b>XXX</td></tr></table>",
       {0, 0, 50, 10},
       {50, 0, 30, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = measured(c.table);
    expect_box(m, "a", c.first);
    expect_box(m, "b", c.second);
  }
}

// table-layout: fixed sizes columns from the first row alone, sharing what is left evenly.
TEST_F(TablePageTest, FixedLayoutReadsTheFirstRow) {
  auto m = measured(
      "<table style=\"table-layout:fixed;width:300px\">"
      "<tr><td id=a style=\"width:100px\">X</td><td id=b>X</td><td id=c>X</td></tr>"
      "<tr><td id=d>XXXXXXXXXXXXXXXXXXXX</td><td>X</td><td>X</td></tr></table>");
  expect_box(m, "a", {0, 0, 100, 10});
  expect_box(m, "b", {100, 0, 100, 10});
  expect_box(m, "c", {200, 0, 100, 10});
}

// A right-to-left table starts its columns at the right; a relatively positioned cell moves from its slot.
TEST_F(TablePageTest, RightToLeftColumnsAndRelativeCells) {
  auto m = measured(
      "<table style=\"direction:rtl;width:100px\"><tr><td id=a style=\"width:30px\">X</td>"
      "<td id=b colspan=2>X</td></tr><tr><td id=c>X</td><td id=d "
      "style=\"position:relative;left:5px;top:2px\">X</td>"
      "<td id=e>X</td></tr></table>");
  expect_box(m, "a", {70, 0, 30, 10});
  expect_box(m, "b", {0, 0, 70, 10});
  expect_box(m, "c", {70, 10, 30, 10});
  expect_box(m, "d", {35 + 5, 12, 35, 10});
  expect_box(m, "e", {0, 10, 35, 10});
}

// border-spacing goes around every cell; in the collapsing model the borders are shared, the widest
// winning, hidden beating all, and half of the outer ones are the table's.
TEST_F(TablePageTest, SpacingAndCollapsedBorders) {
  auto separate = measured(
      "<table id=t style=\"border-spacing:4px 6px;border:1px solid\"><tr><td id=a>X</td><td id=b>X</td></tr>"
      "</table>");
  expect_box(separate, "t", {0, 0, 2 + 3 * 4 + 20, 2 + 2 * 6 + 10});
  expect_box(separate, "b", {1 + 4 + 10 + 4, 1 + 6, 10, 10});

  auto collapsed = measured(
      "<table id=t style=\"border-collapse:collapse;border:4px solid;padding:9px\">"
      "<tr><td id=a style=\"border:2px solid\">X</td><td id=b style=\"border:6px "
      "solid;border-left-style:hidden\">"
      "X</td></tr></table>");
  // The table's 4 px beats the first cell's 2 px; the second cell's 6 px beats the table; its hidden left
  // border leaves none between the cells. Each cell holds half of each border, the table half the
  // widest outer ones, and no padding.
  expect_box(collapsed, "a", {2, 3, 2 + 10 + 0, 16});
  expect_box(collapsed, "b", {14, 3, 0 + 10 + 3, 3 + 10 + 3});
  expect_box(collapsed, "t", {0, 0, 2 + 12 + 13 + 3, 3 + 16 + 3});
}

// vertical-align moves a cell's content within its row; baseline cells share the row's baseline.
TEST_F(TablePageTest, VerticalAlignInCells) {
  auto m = measured(
      "<table><tr><td id=tall style=\"vertical-align:baseline\">X<br>X<br>X<br>X</td>"
      "<td id=top style=\"vertical-align:top\">T</td><td id=mid style=\"vertical-align:middle\">M</td>"
      "<td id=bot style=\"vertical-align:bottom\">B</td>"
      "<td id=base style=\"vertical-align:baseline;font-size:20px\">Q</td></tr></table>");
  auto run_y = [&](const std::string& id) {
    const auto& b = box_of(m, id);
    return b.text_runs.empty() ? -1.f : b.text_runs.front().y;
  };
  // The tall cell's first line sits at the row's baseline, which the 20 px cell sets 8 px lower, so
  // the row is 48 px tall.
  EXPECT_FLOAT_EQ(run_y("tall"), 8);
  EXPECT_FLOAT_EQ(run_y("base"), 0);
  EXPECT_FLOAT_EQ(box_of(m, "top").height, 48);
  EXPECT_FLOAT_EQ(run_y("top"), 0);
  EXPECT_FLOAT_EQ(run_y("mid"), 19);
  EXPECT_FLOAT_EQ(run_y("bot"), 38);
}

// A table given its height by its container (stretched as a grid or flex item, or a percentage of a
// definite height) shares the extra height among its rows as its own height would; a grid item's
// percentage is of its area, and one that isn't stretched keeps its rows' height.
TEST_F(TablePageTest, RowsFillTheHeightTheContainerGives) {
  const std::string rows = "<tr><td id=r1>X</td></tr><tr><td id=r2>X</td></tr>";
  struct Case {
    std::string container, table;
    float row_height;
  };
  const Case cases[] = {
      {"display:grid;height:100px", "", 50},
      {"display:flex;height:100px", "", 50},
      {"display:flex;flex-direction:column;height:100px", "flex:1", 50},
      {"height:100px", "height:100%", 50},
      {"height:100px", "height:60%", 30},
      {"display:grid;height:100px;align-items:start", "", 10},
      {"display:flex;height:100px;align-items:center", "", 10},
      {"", "height:100%", 10},
  };
  for (const Case& c : cases) {
    auto m = measured("<div style=\"" + c.container + "\"><table id=t style=\"" + c.table + "\">" + rows +
                      "</table></div>");
    EXPECT_FLOAT_EQ(box_of(m, "r1").height, c.row_height) << c.container << " / " << c.table;
    EXPECT_FLOAT_EQ(box_of(m, "r2").height, c.row_height) << c.container << " / " << c.table;
    EXPECT_FLOAT_EQ(box_of(m, "t").height, 2 * c.row_height) << c.container << " / " << c.table;
  }
  // A caption takes its part of the stretched height first.
  auto m = measured("<div style=\"display:grid;height:100px\"><table id=t><caption>XX</caption>" + rows +
                    "</table></div>");
  EXPECT_FLOAT_EQ(box_of(m, "r1").height, 45);
  EXPECT_FLOAT_EQ(box_of(m, "t").height, 100);
  // A row one of whose cells has a length height keeps it; the other rows take the extra.
  for (const char* fixed : {"<tr><td id=r1 style=\"height:30px\">X</td><td>X</td></tr>",
                            "<tr style=\"height:30px\"><td id=r1>X</td></tr>"}) {
    auto sized = measured(std::string("<div style=\"height:100px\"><table style=\"height:100%\">") + fixed +
                          "<tr><td id=r2>X</td></tr></table></div>");
    EXPECT_FLOAT_EQ(box_of(sized, "r1").height, 30) << fixed;
    EXPECT_FLOAT_EQ(box_of(sized, "r2").height, 70) << fixed;
  }
}

// A row's background is painted behind its cells, not in the spacing between them; empty-cells: hide
// leaves an empty cell unpainted; a collapsed border is drawn in the winner's colour.
TEST_F(TablePageTest, BackgroundsAndBordersInTheirPlaces) {
  auto p = drawn(
      "<table style=\"border-spacing:10px\"><tr style=\"background:red\">"
      "<td style=\"width:30px\">X</td><td "
      "style=\"empty-cells:hide;width:20px;height:10px\"> </td></tr></table>"
      "<table style=\"border-collapse:collapse;margin-top:10px\"><tr><td style=\"border:4px solid blue;"
      "color:white\">XX</td></tr></table>");
  EXPECT_EQ(pixel(p, 5, 5), (Rgb{255, 255, 255}));    // spacing: the table's (transparent) background
  EXPECT_EQ(pixel(p, 15, 15), (Rgb{0, 0, 0}));        // a glyph
  EXPECT_EQ(pixel(p, 35, 15), (Rgb{255, 0, 0}));      // the row's background behind its cell
  EXPECT_EQ(pixel(p, 45, 15), (Rgb{255, 255, 255}));  // spacing between the cells
  EXPECT_EQ(pixel(p, 65, 15), (Rgb{255, 255, 255}));  // the hidden empty cell
  EXPECT_EQ(pixel(p, 1, 41), (Rgb{0, 0, 255}));       // the collapsed border
}

}  // namespace
}  // namespace htmldraw
