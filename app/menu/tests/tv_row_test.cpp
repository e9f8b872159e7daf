// The television row: its state line, tooltip, opacity and icon for every cast state, the ring that turns
// only while it connects in an open menu, and the colours a glance reads (orange casting, red failure).
#include "app/menu/tv_row.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QVBoxLayout>

#include "app/ui/theme.h"
#include "shots.h"

namespace kirova::app::menu {
namespace {

using models::CastFailure;
using models::Recovery;
using ui::testing::near;
using ui::testing::palette_for;
using Fill = IconLook::Fill;

// Checks the row at two levels: the free functions state_line, is_getting_back and icon_look
// called directly, and real TvRow widgets fed through set_value and then read back. The ring and
// button tests put the row in a window and show it, because visibility takes part in what they
// check. The colour test goes one step further and samples pixels of the painted row. The tests
// share this one television, whose name is what the row's text must equal.
const TV tv{"Living room", "10.0.0.2", "http://10.0.0.2/a.xml", ""};

// The time appears in the lines of the two recoveries that is_getting_back accepts. The found
// argument differs between the calls but plays no part while recovering.
TEST(TvRowTexts, ALostSetNamesWhenItWasLost) {
  EXPECT_EQ(state_line(CastState::recovering(Recovery::reconnecting()), true, "", "14:02"),
            "Reconnecting since 14:02, asking the TV to play again…");
  EXPECT_EQ(state_line(CastState::recovering(Recovery::tv_unreachable()), false, "", "14:02"),
            "TV not found since 14:02. Will reconnect when it's back");
  EXPECT_TRUE(is_getting_back(CastState::recovering(Recovery::tv_unreachable())));
  EXPECT_FALSE(is_getting_back(CastState::recovering(Recovery::stopped_on_tv())));
}

// The values below leave since empty, so the recovering cases expect the short wording without a
// time.
TEST(TvRowTexts, FollowTheStateTable) {
  struct Case {
    CastState state;
    bool found;
    QString line;
    QString tooltip;
    double opacity;
    IconLook look;  // with the menu open
  };
  // A default IconLook, which is also what icon_look returns for scheduled-off, recovering and
  // idle states.
  const IconLook plain{};
  const Case cases[] = {
      {CastState::scheduled_off("07:00"), true, "Paused until 07:00", "", 1, plain},
      {CastState::recovering(Recovery::reconnecting()), true, "Reconnecting…", "", 1, plain},
      {CastState::recovering(Recovery::stopped_on_tv()), true, "Stopped on TV", "", 1, plain},
      {CastState::recovering(Recovery::tv_unreachable()), false,
       "TV not found. Will reconnect when it's back", "", 1, plain},
      {CastState::recovering(Recovery::tv_refused("415 Unsupported Media")), true,
       "TV couldn't play the dashboard", "415 Unsupported Media", 1, plain},
      {CastState::failed(CastFailure::did_not_start()),
       true,
       "The TV didn't start playing",
       "",
       1,
       {Fill::red, ui::Icon::exclamation_mark, false, false}},
      {CastState::failed(CastFailure::tv_stopped()),
       true,
       "The TV stopped playing",
       "",
       1,
       {Fill::red, ui::Icon::exclamation_mark, false, false}},
      {CastState::failed(CastFailure::engine("no route to host")),
       false,
       "Couldn't connect",
       "no route to host",
       1,
       {Fill::red, ui::Icon::exclamation_mark, false, false}},
      {CastState::idle(), true, "", "", 1, plain},
      {CastState::idle(), false, "Not found", "", 0.5, plain},
      {CastState::connecting(), true, "Connecting…", "", 1, {Fill::quaternary, ui::Icon::tv, false, true}},
      {CastState::casting(), true, "Showing dashboard", "", 1, {Fill::orange, ui::Icon::tv, true, false}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output by its expected line; the found idle case has an empty
    // one.
    SCOPED_TRACE(c.line.toStdString());
    // This row has no window and is not shown. Its look can still report a ring for the connecting
    // case, since look() depends on the value alone and not on visibility.
    TvRow row([] {});
    row.set_value({tv, c.state, c.found, "Showing dashboard", true, {}});
    EXPECT_EQ(row.line(), c.line);
    EXPECT_EQ(row.toolTip(), c.tooltip);
    // Exact comparison of doubles holds here because row_opacity returns the literals 0.5 and 1.0,
    // with no arithmetic in between.
    EXPECT_EQ(row.opacity(), c.opacity);
    EXPECT_EQ(row.look(), c.look);
    EXPECT_EQ(row.text(), "Living room");
  }
  // With the menu closed a connecting row has no ring.
  EXPECT_FALSE(icon_look(CastState::connecting(), false).ring);
}

TEST(TvRowRing, TurnsOnlyWhileConnectingInAnOpenMenuAndRestartsFromZero) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // The layout hands the row to the window as its parent, so the window on the stack deletes it.
  auto* row = new TvRow([] {});
  layout->addWidget(row);
  row->set_value({tv, CastState::connecting(), true, "Showing dashboard", true, {}});
  EXPECT_FALSE(row->ring_turning());  // not in view yet
  window.show();
  // Showing the window delivers the row's show event before show() returns, and that event starts
  // the ring without a new value.
  EXPECT_TRUE(row->ring_turning());

  row->set_value({tv, CastState::connecting(), true, "Showing dashboard", false, {}});  // the menu lost focus
  EXPECT_FALSE(row->ring_turning());
  row->set_value({tv, CastState::connecting(), true, "Showing dashboard", true, {}});
  EXPECT_TRUE(row->ring_turning());
  // The menu is still open here; the change to casting alone takes the ring away.
  row->set_value({tv, CastState::casting(), true, "Showing dashboard", true, {}});
  EXPECT_FALSE(row->ring_turning());
  row->set_value({tv, CastState::connecting(), true, "Showing dashboard", true, {}});
  EXPECT_TRUE(row->ring_turning());
  // The value still says connecting in an open menu, so this stop comes from the hide event alone.
  window.hide();
  EXPECT_FALSE(row->ring_turning());
}

TEST(TvRowButton, ClicksRunTheActionAndHoverSurvivesNewValues) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  int clicks = 0;
  // The action holds the counter by reference, so clicks has to live as long as the row can be
  // clicked.
  auto* row = new TvRow([&] { ++clicks; });
  layout->addWidget(row);
  row->set_value({tv, CastState::idle(), true, "Showing dashboard", true, {}});
  window.show();
  row->click();
  EXPECT_EQ(clicks, 1);

  // Sent straight to the row, so the test needs no real pointer over the window.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(row, &enter);
  // Going from idle to connecting changes the line and asks for a new layout, which must leave the
  // hover flag alone.
  row->set_value({tv, CastState::connecting(), true, "Showing dashboard", true, {}});
  EXPECT_TRUE(row->hovering());
}

TEST(TvRowLook, CirclesCarryTheirColoursInBothLooks) {
  for (const bool dark : {true, false}) {
    // Expected colours come from the same palette the window gets and the row inherits.
    const ui::Colours colours = ui::colours(palette_for(dark));
    QWidget window;
    window.setPalette(palette_for(dark));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new TvRow([] {});
    layout->addWidget(row);
    window.resize(268, 40);
    window.show();

    // Probed beside the symbol, inside the 26 px circle that starts 6 px in.
    const auto probe = [&] {
      const QImage image = row->grab().toImage();
      // The circle spans x 6 to 32 and the symbol starts at 13, so x 10 hits bare fill. The
      // grabbed image is in device pixels: at a ratio of 2 the probe reads x 20. Half the height
      // works for any row height because the circle is centred vertically.
      return image.pixelColor(int(10 * image.devicePixelRatio()), image.height() / 2);
    };
    row->set_value({tv, CastState::casting(), true, "Showing dashboard", false, {}});
    EXPECT_TRUE(near(probe(), colours.orange)) << probe().name().toStdString();

    row->set_value({tv, CastState::failed(CastFailure::engine("x")), true, "Showing dashboard", false, {}});
    QColor expected = colours.red;
    // The red fill is translucent, so what is under it takes part in the result and the expected
    // colour has to be mixed for each palette.
    const QColor window_colour = palette_for(dark).color(QPalette::Window);
    // Red at 25 % over the window colour.
    expected = QColor::fromRgbF(0.25 * expected.redF() + 0.75 * window_colour.redF(),
                                0.25 * expected.greenF() + 0.75 * window_colour.greenF(),
                                0.25 * expected.blueF() + 0.75 * window_colour.blueF());
    EXPECT_TRUE(near(probe(), expected)) << probe().name().toStdString();
  }
}

}  // namespace
}  // namespace kirova::app::menu
