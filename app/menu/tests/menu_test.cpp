// The menu window over the cast controller on the fake engine: each status section, rows kept by
// television, the menu-open rule from the window's focus, its buttons, its place on screen, and the
// screenshots of its states in both looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>

#include "app/menu/menu_content.h"
#include "app/menu/menu_window.h"
#include "app/ui/theme.h"
#include "models/testing/fakes.h"
#include "shots.h"

namespace kirova::app::menu {
namespace {

using models::CastSnapshot;
using models::EngineError;
using models::settle;
using models::spawn;
using models::testing::FakeEngine;
using ui::testing::grab;
using ui::testing::palette_for;
using ui::testing::save_shot;

// Drives a real cast controller over a fake engine, an in-memory store and a clock moved by hand,
// and checks what the menu's widgets then show. A test makes the controller ask for something,
// lets the queued tasks run with settle(), gives the engine's answer and settles again before it
// looks. The fixture's helpers wrap those rounds for searches and casts. The position test needs
// none of this and calls the pure function directly, while the screenshot test builds the
// controller and window anew for each palette.
class MenuTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The content holds a plain reference to the controller, so the window has to go first.
    window.reset();
    controller.reset();
    settle();
    // Tasks may still be waiting on the engine. Answering what is outstanding and refusing the
    // starts that are left lets them run to their end in the last settle().
    engine->answer_outstanding();
    while (!engine->starts.empty()) engine->refuse_start("gone");
    settle();
  }

  MenuContent& content() { return *window->content(); }
  QString status() {
    auto* line = content().findChild<QLabel*>("statusLine");
    // Most tests never show the popup, and isVisible() would then be false for every child.
    // isVisibleTo() asks whether the line would show if the content did. A hidden line reads as
    // empty, whatever text it still holds.
    return line->isVisibleTo(&content()) ? line->text() : QString();
  }
  bool blocked_shown() {
    return content().findChild<QWidget*>("blockedLine")->isVisibleTo(&content()) &&
           content().findChild<QWidget*>("firewallHelpButton")->isVisibleTo(&content());
  }
  void found(std::vector<TV> tvs) {
    // The first settle() lets the controller's search reach the engine, so that there is one to
    // answer; the second lets the answer reach the rows.
    controller->restart_discovery();
    settle();
    engine->answer_search(std::move(tvs));
    settle();
  }
  // The message matters: the tests pass the system's wording for a refused or unroutable network
  // and expect the access to turn to blocked.
  void search_fails(const std::string& message) {
    controller->restart_discovery();
    settle();
    engine->answer_search(std::unexpected(EngineError{message}));
    settle();
  }
  void cast_to(const TV& tv) {
    // After this the start is still pending in the engine, and the row reads as connecting until
    // the test calls answer_start() or refuse_start().
    spawn([this, tv] { return controller->cast_to(tv); });
    settle();
  }

  // Members are initialised in the order they are declared: the controller needs the engine, store
  // and clock, and the window needs the controller, so this order must stay.
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<models::MemoryStore> store = std::make_shared<models::MemoryStore>();
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  std::unique_ptr<models::CastController> controller =
      std::make_unique<models::CastController>(engine, store, models::Timing{}, clock);
  int settings_opened = 0;
  int quits = 0;
  std::unique_ptr<MenuWindow> window = std::make_unique<MenuWindow>(
      *controller, [this] { ++settings_opened; }, [this] { ++quits; });

  // By name these sort as b, c, a, so a row's place can't be mistaken for the order in which a
  // test lists them.
  const TV tv_a{"Living room", "10.0.0.2", "http://10.0.0.2/a.xml", ""};
  const TV tv_b{"Bedroom", "10.0.0.3", "http://10.0.0.3/b.xml", ""};
  const TV tv_c{"Kitchen", "10.0.0.4", "http://10.0.0.4/c.xml", ""};
};

TEST_F(MenuTest, StatusSectionFollowsSearchAndAccess) {
  EXPECT_EQ(status(), "No TVs found");
  EXPECT_FALSE(blocked_shown());

  controller->restart_discovery();
  settle();
  ASSERT_TRUE(controller->is_searching());
  EXPECT_EQ(status(), "Looking for TVs…");
  engine->answer_search(std::vector<TV>{});
  settle();
  EXPECT_EQ(status(), "No TVs found");

  // Blocked and nothing listed: only the two blocked lines.
  search_fails("No route to host (os error 113)");
  ASSERT_EQ(controller->network_access(), models::NetworkAccess::blocked);
  EXPECT_TRUE(blocked_shown());
  // The list is empty here, which alone would show the status line; blocked access overrides that.
  EXPECT_EQ(status(), "");

  // Access back with televisions: no status line, only rows.
  found({tv_a, tv_b});
  EXPECT_EQ(controller->network_access(), models::NetworkAccess::allowed);
  EXPECT_FALSE(blocked_shown());
  EXPECT_EQ(status(), "");
  EXPECT_NE(content().row(tv_a.id()), nullptr);
  EXPECT_NE(content().row(tv_b.id()), nullptr);

  // Blocked with televisions still listed: the blocked lines above the rows.
  search_fails("Operation not permitted (os error 1)");
  EXPECT_TRUE(blocked_shown());
  // A failed search leaves the televisions found earlier in the list, and their rows with them.
  EXPECT_NE(content().row(tv_a.id()), nullptr);
  EXPECT_EQ(content().findChild<ui::StatusLine*>("blockedLine")->text().toStdString(),
            "Can't search the local network");
  EXPECT_FALSE(firewall_help_text().contains("Mac"));
}

TEST_F(MenuTest, RowsAreKeptByTelevisionAndShowTheirState) {
  found({tv_a, tv_b});
  TvRow* a = content().row(tv_a.id());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->objectName().toStdString(), "tvRow:" + tv_a.id());
  // Sorted by name: Bedroom before Living room.
  auto* layout = content().layout()->itemAt(3)->layout();
  // Index 3 is the rows' layout: the blocked line, the help button and the status line take 0 to
  // 2, and hidden widgets keep their places.
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->itemAt(0)->widget(), content().row(tv_b.id()));

  cast_to(tv_a);
  // The same pointer shows that a change of state updates the row in place.
  EXPECT_EQ(content().row(tv_a.id()), a);
  EXPECT_EQ(a->line(), "Connecting…");
  // The row is connecting, but the menu isn't open, so nothing spins.
  EXPECT_FALSE(a->value().spins);

  found({tv_a, tv_b, tv_c});
  EXPECT_EQ(content().row(tv_a.id()), a);  // not rebuilt
  EXPECT_EQ(content().row(tv_c.id())->line(), "");

  // Answers the start that cast_to() left pending. The row shows a general text and keeps the
  // television's own message for the tooltip.
  engine->refuse_start("TV said no");
  settle();
  EXPECT_EQ(a->line(), "Couldn't connect");
  EXPECT_EQ(a->toolTip(), "TV said no");
}

TEST_F(MenuTest, ClickingARowTogglesItsTelevision) {
  found({tv_a});
  content().row(tv_a.id())->click();
  EXPECT_TRUE(engine->starts.empty());  // the click returns before the task starts
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts.front().tv, tv_a);
}

TEST_F(MenuTest, FocusSetsMenuIsOpenOnceEachWay) {
  found({tv_a});
  cast_to(tv_a);
  int changes = 0;
  QObject::connect(controller.get(), &models::CastController::menu_is_open_changed, [&] { ++changes; });
  QWidget* popup = window->window();
  popup->show();
  EXPECT_EQ(popup->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
  for (int round = 0; round < 2; ++round) {
    // The focus events are sent by hand, so the test doesn't depend on a window system granting
    // focus.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(popup, &activate);
    EXPECT_TRUE(controller->menu_is_open());
    EXPECT_TRUE(content().row(tv_a.id())->value().spins);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(popup, &deactivate);
    EXPECT_FALSE(controller->menu_is_open());
    EXPECT_FALSE(window->is_open());  // losing focus closes it
    EXPECT_FALSE(content().row(tv_a.id())->value().spins);
    // The deactivation hid the popup, so it is shown again for the next round.
    popup->show();
  }
  // Two rounds of one opening and one closing make 4. Each closing sets the flag to false twice,
  // on the deactivation and on the hide it causes, and only the first counts as a change.
  EXPECT_EQ(changes, 4);
}

TEST_F(MenuTest, EscapeClosesIt) {
  QWidget* popup = window->window();
  popup->show();
  ASSERT_TRUE(window->is_open());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(popup, &escape);
  EXPECT_FALSE(window->is_open());
}

// While casting, the row names the face on the set.
TEST_F(MenuTest, TheCastingRowNamesTheFace) {
  found({tv_a});
  cast_to(tv_a);
  auto session = engine->answer_start();
  settle();
  // The new phase is only set on the session; the controller picks it up once the clock has moved
  // a second and its tasks have run.
  session->snapshot.phase = models::CastSnapshot::Phase::casting();
  clock->advance(std::chrono::seconds(1));
  settle();
  ASSERT_EQ(controller->state(tv_a), models::CastState::casting());
  EXPECT_EQ(content().row(tv_a.id())->line(), "Showing dashboard");
  content().set_face_names([](const std::string& id) { return id == "agents" ? "Agents" : ""; });
  // No settle() is needed, since set_face_names() redraws at once.
  EXPECT_EQ(content().row(tv_a.id())->line(), "Showing Agents");
}

// A lost set says since when the app has been getting it back, and that time holds for the whole
// episode, from reconnecting to not found, until it plays again.
TEST_F(MenuTest, ALostSetSaysSinceWhen) {
  using Phase = models::CastSnapshot::Phase;
  using models::Recovery;
  found({tv_a});
  cast_to(tv_a);
  auto session = engine->answer_start();
  settle();
  // Puts the session in a phase, lets the controller notice it, and returns the row's line after
  // that.
  auto show = [&](Phase phase) {
    session->snapshot.phase = phase;
    clock->advance(std::chrono::seconds(1));
    settle();
    return content().row(tv_a.id())->line();
  };
  show(Phase::casting());
  const QRegularExpression reconnecting(
      "^Reconnecting since (\\d{1,2}:\\d\\d.*), asking the TV to play again…$");
  // The time is written in the locale's short format, so the pattern takes one or two hour digits
  // and any ending, such as AM.
  const auto first = reconnecting.match(show(Phase::recovering(Recovery::reconnecting())));
  ASSERT_TRUE(first.hasMatch()) << content().row(tv_a.id())->line().toStdString();
  // Comparing with the captured text, not a fresh clock reading, shows that the first time was
  // kept.
  EXPECT_EQ(show(Phase::recovering(Recovery::tv_unreachable())),
            "TV not found since " + first.captured(1) + ". Will reconnect when it's back");
  EXPECT_EQ(show(Phase::casting()), "Showing dashboard");
  // Playing again ends the episode, so a later loss would be stamped anew.
  EXPECT_TRUE(content().row(tv_a.id())->value().since.isEmpty());
}

TEST_F(MenuTest, ButtonsCallTheirCallbacks) {
  content().findChild<QAbstractButton*>("settingsButton")->click();
  EXPECT_EQ(settings_opened, 1);
  auto* quit = content().findChild<QAbstractButton*>("quitButton");
  // Only the start is checked, as the rest is the app's name from AppIdentity.
  EXPECT_TRUE(quit->text().startsWith("Quit "));
  quit->click();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(content().width(), 280);
}

TEST(MenuPosition, UnderTheIconElseAtThePointerOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(280, 200);
  EXPECT_EQ(menu_position(size, QRect(1000, 0, 24, 24), {}, screen), QPoint(872, 24));
  // The icon's middle, 1068, is below the screen's, 540, so the popup goes above it: 1056 - 200 =
  // 856.
  EXPECT_EQ(menu_position(size, QRect(1000, 1056, 24, 24), {}, screen), QPoint(872, 856));
  // Centring gives 1900 + 10 - 140 = 1770, which the clamp cuts to 1920 - 280 = 1640.
  EXPECT_EQ(menu_position(size, QRect(1900, 0, 20, 24), {}, screen), QPoint(1640, 24));  // kept on screen
  EXPECT_EQ(menu_position(size, std::nullopt, QPoint(500, 300), screen), QPoint(360, 300));
  // An empty rectangle counts as no icon. Below the pointer the popup would end at 1200, past
  // 1080, so it flips above: 1000 - 200 = 800.
  EXPECT_EQ(menu_position(size, QRect(), QPoint(500, 1000), screen), QPoint(360, 800));
}

// Screenshots for a person to look at; the probes check the colours that mean something.
TEST_F(MenuTest, Screenshots) {
  for (const bool dark : {true, false}) {
    // Kitchen is remembered from the last cast but not heard from.
    window.reset();
    controller.reset();
    store = std::make_shared<models::MemoryStore>(tv_c);
    controller = std::make_unique<models::CastController>(engine, store, models::Timing{}, clock);
    window = std::make_unique<MenuWindow>(
        *controller, [] {}, [] {});
    const QString look = dark ? "dark" : "light";
    QWidget* popup = window->window();
    popup->setPalette(palette_for(dark));
    popup->show();

    controller->restart_discovery();
    settle();
    save_shot(grab(popup), "menu-searching-" + look);
    engine->answer_search(std::vector<TV>{});
    settle();
    save_shot(grab(popup), "menu-no-tvs-" + look);
    search_fails("Operation not permitted (os error 1)");
    save_shot(grab(popup), "menu-blocked-" + look);

    const ui::Colours colours = ui::colours(palette_for(dark));
    const auto circle_colour = [&](const QImage& shot, const TV& tv) {
      const TvRow* row = content().row(tv.id());
      // The point lies 10 pixels in from the row's left edge at half its height, inside the
      // circle. The image is in device pixels, so the position is scaled by their ratio.
      const QPoint at = row->mapTo(popup, QPoint(10, row->height() / 2));
      return shot.pixelColor(at * shot.devicePixelRatio());
    };

    // Bedroom failed to start; Kitchen not heard from.
    found({tv_a, tv_b});
    ASSERT_NE(content().row(tv_c.id()), nullptr);
    // Kitchen wasn't in the search's answer; its row comes from the store and is drawn at half
    // strength.
    EXPECT_EQ(content().row(tv_c.id())->opacity(), 0.5);
    cast_to(tv_b);
    engine->refuse_start("the TV refused the stream");
    settle();
    const QImage failed = grab(popup);
    save_shot(failed, "menu-failed-" + look);
    const QColor window_colour = palette_for(dark).color(QPalette::Window);
    // The failed circle is red at a quarter strength over the window's colour, mixed per channel:
    // 1.0 over 0.2 gives 0.25 + 0.15 = 0.40.
    const QColor red_quarter = QColor::fromRgbF(0.25 * colours.red.redF() + 0.75 * window_colour.redF(),
                                                0.25 * colours.red.greenF() + 0.75 * window_colour.greenF(),
                                                0.25 * colours.red.blueF() + 0.75 * window_colour.blueF());
    EXPECT_TRUE(ui::testing::near(circle_colour(failed, tv_b), red_quarter));

    // Living room connecting in the open menu, with its ring.
    QEvent activate(QEvent::WindowActivate);
    // The ring turns only in an open menu, and this event is what opens it for the controller.
    QApplication::sendEvent(popup, &activate);
    cast_to(tv_a);
    auto session = engine->answer_start();
    settle();
    EXPECT_TRUE(content().row(tv_a.id())->ring_turning());
    save_shot(grab(popup), "menu-connecting-" + look);

    // Living room casting.
    session->snapshot.phase = CastSnapshot::Phase::casting();
    clock->advance(std::chrono::seconds(1));
    settle();
    ASSERT_EQ(controller->state(tv_a), models::CastState::casting());
    const QImage casting = grab(popup);
    save_shot(casting, "menu-three-tvs-" + look);
    EXPECT_TRUE(ui::testing::near(circle_colour(casting, tv_a), colours.orange));

    // Ends the cast before the next look replaces the controller and window.
    spawn([this] { return controller->stop(); });
    settle();
  }
}

}  // namespace
}  // namespace kirova::app::menu
