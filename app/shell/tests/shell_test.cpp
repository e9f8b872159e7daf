// The shell's own logic: the face tools starter, the quit race on the virtual clock, the window
// observer's reports, the single-instance hand-over and the tray icon's state.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLocalSocket>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "models/connections/face_server.h"
#include "models/store.h"
#include "models/tests/controller_fixture.h"
#include "shell/app_model.h"
#include "shell/face_tools.h"
#include "shell/launch.h"
#include "shell/quit.h"
#include "shell/single_instance.h"
#include "shell/takeover.h"
#include "shell/tray.h"
#include "shell/window_observer.h"

namespace kirova::app::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Spins the loop until `done` or a generous limit, for work on real sockets.
bool spin_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The condition is asked once more after the loop, so work finished by the last pass still
  // counts when the 30 s are up. A caller must check the result, because a timeout returns false
  // and raises no failure itself.
  return done();
}

// The process id keeps two test programs running at once out of each other's folder. Within one
// process the same name gives the same path, so whatever an earlier call left there is removed
// first. Removing the folder at the end is up to the caller.
fs::path fresh_folder(const char* name) {
  auto folder = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A server without a socket: a test sets `bound` to choose what port() reports, and `stops` counts
// the calls to stop().
struct FakeServer final : core::McpServerProtocol {
  quint16 bound = 0;
  int stops = 0;
  quint16 port() override { return bound; }
  void stop() override { ++stops; }
};

TEST(FaceToolsStarter, ClampsThePortAndSendsBothFoldersAndTheSocket) {
  // Pairs of the port asked for and the port that must reach the core. Values outside 0 to 65535
  // go to the nearer end, so -5 becomes 0 and 70000 becomes 65535, where a plain cast to 16 bits
  // would turn 70000 into 4464.
  const std::pair<std::int64_t, quint16> rows[] = {{0, 0}, {-5, 0},        {70000, 65535},
                                                   {1, 1}, {65535, 65535}, {34567, 34567}};
  for (const auto& [asked, sent] : rows) {
    auto server = std::make_shared<FakeServer>();
    // 40001 is in none of the rows, so the starter can return it only by asking the server for its
    // port.
    server->bound = 40001;
    FaceTools tools(
        {"/app/faces", "/u/Faces", "/u/mcp.sock"},
        [server](const core::McpConfig&) -> core::CoreResult<std::shared_ptr<core::McpServerProtocol>> {
          return server;
        });
    auto bound = tools.starter()(asked, "t0ken");
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, 40001) << "the bound port, not the asked one";
    EXPECT_EQ(tools.last_config(), (core::McpConfig{"/app/faces", "/u/Faces", sent, "t0ken", "/u/mcp.sock"}))
        << asked;
    // The tools hold on to the very server the maker returned, which is how later code can reach
    // it to stop it.
    EXPECT_EQ(tools.server(), server);
  }
}

TEST(FaceToolsStarter, AFailureCarriesTheCoresMessageAndLeavesNoServer) {
  FaceTools tools({"/app/faces", "/u/Faces", "/u/mcp.sock"},
                  [](const core::McpConfig&) -> core::CoreResult<std::shared_ptr<core::McpServerProtocol>> {
                    return std::unexpected(
                        core::KirovaError{"port 34567 is in use: Address already in use (os error 98)"});
                  });
  auto bound = tools.starter()(34567, "t0ken");
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message, "port 34567 is in use: Address already in use (os error 98)");
  EXPECT_FALSE(tools.server());

  // Through the models' start: the failure text the log line carries, and the tried port kept.
  models::MemoryStore store;
  // The starter returns the failure as a value, and start() turns it into a status through the
  // describing function passed last. That function passes the message on unchanged, so the status
  // must carry the same text the maker gave.
  auto status =
      models::connections::FaceServer::start(store, "lumetra", "/u/mcp.sock", tools.starter(),
                                             [](const models::EngineError& e) { return e.message; });
  EXPECT_EQ(status.failure(), "port 34567 is in use: Address already in use (os error 98)");
}

// Runs quit requests against the fixture's controller and virtual clock. Leaving only raises
// `leaves`, so a test can count the answers to a request and go on after them.
class QuitTest : public models::ControllerTest {
 protected:
  void SetUp() override { make(); }

  int leaves = 0;
  FakeServer server;
  void quit() {
    request_quit(&server, *controller, clock, [this] { ++leaves; });
    // Lets the work that is already due run without moving the clock. A leave seen right after
    // quit() therefore came from the finished stop and not from the grace timer.
    models::settle();
  }
};

TEST_F(QuitTest, WhileCastingItLeavesOnceTheStopHasFinished) {
  auto session = start(tv_a);
  quit();
  EXPECT_EQ(server.stops, 1);
  EXPECT_EQ(session->stops, 1);
  EXPECT_EQ(leaves, 1);
  // The stop has already won the race. Moving the clock over the whole grace gives the losing
  // timer its chance to fire, and the count must stay at 1.
  clock->advance(quit_grace);
  models::settle();
  EXPECT_EQ(leaves, 1) << "the timer must not answer a second time";
}

TEST_F(QuitTest, AStopThatNeverEndsIsCutAtThreeSeconds) {
  call(controller->cast_to(tv_a));  // the television never accepts: the stop waits for the start
  models::settle();
  quit();
  EXPECT_EQ(leaves, 0);
  // Stops one millisecond short of the grace to pin the limit from both sides: nothing has left
  // here, and the next millisecond brings the leave.
  clock->advance(quit_grace - 1ms);
  models::settle();
  EXPECT_EQ(leaves, 0);
  clock->advance(1ms);
  models::settle();
  EXPECT_EQ(leaves, 1);
  // Ends the start that the stop was waiting for, so the stop can finish after the timer has
  // already answered. This is the same race with the other side late, and it must not leave a
  // second time.
  engine->refuse_start("gone");
  models::settle();
  EXPECT_EQ(leaves, 1);
}

TEST_F(QuitTest, WithoutACastOrAServerItLeavesAtOnceEachRequest) {
  // A null server is allowed: with nothing to stop and no cast to end, the leave comes without the
  // clock moving.
  request_quit(nullptr, *controller, clock, [this] { ++leaves; });
  models::settle();
  EXPECT_EQ(leaves, 1);
  quit();
  EXPECT_EQ(leaves, 2) << "each request is answered once";
  // Covers the timers of both requests at once; neither may add a leave to the two already
  // counted.
  clock->advance(quit_grace);
  models::settle();
  EXPECT_EQ(leaves, 2);
}

TEST(WindowObserver, ReportsOnScreenChangesOnceEach) {
  // Made on the heap because the test deletes the window while its observer is still alive.
  auto* window = new QWidget;
  std::vector<bool> reports;
  QWidget* seen = nullptr;
  WindowObserver observer(
      window, WindowObserver::Signal::on_screen, [&](QWidget* w) { seen = w; },
      [&](bool value) { reports.push_back(value); });
  // The window callback has run by the time the constructor returns, unlike the first report,
  // which waits for the loop.
  EXPECT_EQ(seen, window);
  EXPECT_TRUE(reports.empty()) << "the first value comes on the next loop turn";
  models::settle();
  EXPECT_EQ(reports, std::vector<bool>{false});
  window->show();
  ASSERT_TRUE(spin_until([&] { return reports.size() == 2; }));
  // Showing a window that is already visible is no change. A repeated true would end the next wait
  // too early and show up in the full list compared below.
  window->show();
  // A minimized window counts as off screen, so this gives false although the window was not
  // closed.
  window->showMinimized();
  ASSERT_TRUE(spin_until([&] { return reports.size() == 3; }));
  window->showNormal();
  ASSERT_TRUE(spin_until([&] { return reports.size() == 4; }));
  window->close();
  // Compared straight after close() with no loop turn between, so the last false has to be
  // reported during the close itself.
  EXPECT_EQ(reports, (std::vector<bool>{false, true, false, true, false}));
  delete window;
  models::settle();
  EXPECT_EQ(reports.size(), 5u) << "leaving after false reports nothing more";
}

TEST(WindowObserver, AWindowGoneBeforeAnyReportGivesFalseOnce) {
  auto* window = new QWidget;
  std::vector<bool> reports;
  // The window callback may be null when a test needs just the reports.
  WindowObserver observer(window, WindowObserver::Signal::key, nullptr,
                          [&](bool value) { reports.push_back(value); });
  // The first report is still waiting for its loop turn when the window goes. The observer must
  // then give one false, not two and not a read of the deleted window.
  delete window;
  models::settle();
  EXPECT_EQ(reports, std::vector<bool>{false});
}

TEST(WindowObserver, KeyFollowsActivation) {
  QWidget window;
  std::vector<bool> reports;
  WindowObserver observer(&window, WindowObserver::Signal::key, nullptr,
                          [&](bool value) { reports.push_back(value); });
  models::settle();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(spin_until([&] { return reports.size() >= 2; }));
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(SettingsWindow, BringingItToFrontWithoutOneDoesNothing) {
  // settings_window() hands out a reference to state shared by the whole process, so the test
  // clears it before relying on there being no window.
  settings_window() = nullptr;
  bring_settings_window_to_front();
  {
    QWidget window;
    settings_window() = &window;
    bring_settings_window_to_front();
    EXPECT_TRUE(window.isVisible());
  }
  // Nobody reset the pointer: it became null when the window was destroyed at the end of the
  // block. The call after it would otherwise reach a dead window.
  EXPECT_FALSE(settings_window());
  bring_settings_window_to_front();
}

TEST(SingleInstance, ASecondStartHandsOverAndTheSocketGoesWithTheFirst) {
  const auto folder = fresh_folder("kirova-instance");
  const auto path = (folder / "instance.sock").string();
  // A file left behind by a start that did not clean up is taken over.
  ASSERT_TRUE(base::write_file_atomic(path, "stale"));

  SingleInstance first(path);
  // False means no running instance answered, so this start is the first and now listens on the
  // path itself. The stale file has no listener behind it and must not pass for one.
  ASSERT_FALSE(first.hand_over_to_running());
  int shows = 0;
  QObject::connect(&first, &SingleInstance::show_requested, [&] { ++shows; });
  ASSERT_TRUE(fs::exists(path));

  // A connection that says something else shows nothing.
  QLocalSocket stray;
  stray.connectToServer(QString::fromStdString(path));
  ASSERT_TRUE(stray.waitForConnected(30'000));
  stray.write("hello\n");
  stray.flush();

  SingleInstance second(path);
  // True tells the second start that another instance took its request, which arrives at `first`
  // as show_requested.
  EXPECT_TRUE(second.hand_over_to_running());
  ASSERT_TRUE(spin_until([&] { return shows == 1; }));
  first.close();
  EXPECT_FALSE(fs::exists(path));
  // Checked again after the close: one show in total, from the second start, and none from the
  // stray line sent before it.
  EXPECT_EQ(shows, 1);
  fs::remove_all(folder);
}

TEST_F(QuitTest, TheTrayIconIsFilledOnlyWhileCasting) {
  EXPECT_STREQ(tray_icon_name(*controller), "tv");
  auto session = start(tv_a);
  EXPECT_STREQ(tray_icon_name(*controller), "tv") << "connecting";
  // Changing the session's snapshot alone tells the controller nothing. The new phase is taken up
  // once the clock has moved on a second and the loop has settled, so the icon is read after both.
  session->snapshot.phase = models::CastSnapshot::Phase::casting();
  clock->advance(1s);
  models::settle();
  ASSERT_EQ(controller->active_state(), models::CastState::casting());
  EXPECT_STREQ(tray_icon_name(*controller), "tv.fill");
  call(controller->stop());
  models::settle();
  EXPECT_STREQ(tray_icon_name(*controller), "tv");
  EXPECT_FALSE(tray_icon("tv.fill", QGuiApplication::palette()).isNull());
}

// What a person feels of the app's cast timings: the menu follows the cast each second, a set that
// stops answering stays listed for five minutes, and a start is given a minute.
TEST(CastTiming, TheStatusEachSecondAndASilentSetKeptFiveMinutes) {
  using namespace std::chrono_literals;
  const auto timing = cast_timing();
  EXPECT_EQ(timing.status_every, 1s);
  EXPECT_EQ(timing.forget_after, 300s);
  EXPECT_EQ(timing.connect_timeout, 60s);
  // The announcement window is compared with the models' own default, so a change of that default
  // needs no change here.
  EXPECT_EQ(timing.announcement_window, models::Timing{}.announcement_window);
}

TEST(Places, UserFacesStampAndTheAppsFacesFolder) {
  const auto folder = fresh_folder("kirova-places");
  // A missing folder gives no stamp, while an existing one gives a stamp even when it is empty.
  EXPECT_FALSE(user_faces_stamp((folder / "Faces").string()));
  fs::create_directories(folder / "Faces");
  EXPECT_TRUE(user_faces_stamp((folder / "Faces").string()));

  // The folder is worked out from the program's path, which need not exist: no `bin` is made here.
  // While `share/lumetra/faces` beside `bin` is missing, the source tree's faces are used; once it
  // exists, it wins.
  EXPECT_EQ(app_faces_folder(folder / "bin" / "lumetra"), std::string(KIROVA_SOURCE_DIR) + "/faces");
  fs::create_directories(folder / "share" / "lumetra" / "faces");
  EXPECT_EQ(app_faces_folder(folder / "bin" / "lumetra"), (folder / "share" / "lumetra" / "faces").string());
  fs::remove_all(folder);
}

// A theme that draws both looks is followed; one with only one look is not, so the two states never mix
// the theme's style with ours. Our drawing inks the outline in the text colour with a window-coloured edge.
TEST(TrayIconLook, TheThemesIconsOnlyWithBothLooksElseInkWithAnEdge) {
  const fs::path themes = fs::temp_directory_path() / ("kirova-tray-themes-" + std::to_string(::getpid()));
  // Writes a small icon theme holding just the given icons. The streams are temporaries, closed at
  // the end of their statements, so the files are complete before Qt reads them.
  const auto theme = [&](const std::string& name, std::vector<std::string> icons) {
    const fs::path folder = themes / name / "scalable" / "status";
    fs::create_directories(folder);
    std::ofstream(themes / name / "index.theme")
        << "[Icon Theme]\nName=" << name << "\nDirectories=scalable/status\n\n"
        << "[scalable/status]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\nContext=Status\n";
    for (const auto& icon : icons)
      std::ofstream(folder / (icon + ".svg"))
          << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)"
          << R"(<rect width="16" height="16"/></svg>)";
  };
  // The names start with the application's slug ("lumetra" in the shipped program).
  const std::string slug = models::connections::AppIdentity::slug(models::connections::AppIdentity::name());
  const std::string idle = slug + "-tv-symbolic";
  const std::string casting = slug + "-tv-casting-symbolic";
  theme("kirova-one", {idle});
  theme("kirova-both", {idle, casting});
  // The search paths and the theme name belong to the whole process. Both are kept here and put
  // back at the end, or later tests would look for icons in a deleted folder.
  const QStringList paths = QIcon::themeSearchPaths();
  const QString previous = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString(themes.string())});

  QPalette palette;
  // Pure red and pure blue share no channel, so a solid pixel can be told as ink or edge from red
  // and blue alone.
  palette.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
  palette.setColor(QPalette::Window, QColor(0x00, 0x00, 0xFF));
  // This theme does have the idle icon being asked for. It is passed over all the same because the
  // casting one is missing, and the empty name shows that the icon did not come from a theme.
  QIcon::setThemeName("kirova-one");
  const QIcon drawn = tray_icon("tv", palette);
  EXPECT_TRUE(drawn.name().isEmpty()) << drawn.name().toStdString();
  const QImage picture = drawn.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  int ink = 0, edge = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      // Skips the background and the softened rims, where partial cover makes the colour
      // unreliable. A pixel of (255, 0, 0) at alpha 255 counts as ink; the same red at alpha 128
      // is not counted.
      if (c.alpha() < 250) continue;
      if (c.red() > 200 && c.blue() < 60) ++ink;
      if (c.blue() > 200 && c.red() < 60) ++edge;
    }
  }
  EXPECT_GT(ink, 40) << "the outline in the text colour";
  EXPECT_GT(edge, 40) << "its edge in the window colour";

  QIcon::setThemeName("kirova-both");
  EXPECT_EQ(tray_icon("tv", palette).name().toStdString(), idle);
  EXPECT_EQ(tray_icon("tv.fill", palette).name().toStdString(), casting);

  QIcon::setThemeName(previous);
  QIcon::setThemeSearchPaths(paths);
  fs::remove_all(themes);
}

// The former data folder is moved over only under the shipped name and only when no test hosts the run.
TEST(Launch, UnderATestHostNothingStarts) {
  ::setenv(test_host_variable, "/tmp/any.xctestconfiguration", 1);
  bool taken = false;
  // The model is never taken, so none is built, started or shown.
  EXPECT_NO_THROW(launch([&]() -> AppModel& {
    // Set before the throw, so a launch that took the model is noticed even if it caught the
    // exception. The throw also spares the test from having to supply a real model.
    taken = true;
    throw std::runtime_error("the launch took the model");
  }));
  ::unsetenv(test_host_variable);
  EXPECT_FALSE(taken);
}

TEST(FormerNameTakeover, OnlyUnderTheShippedNameAndNotUnderATestHost) {
  struct Row {
    const char* name;
    bool test_host;
    bool moved;
  };
  // The name must match exactly, including case and length: a longer name, a lower-case one and an
  // empty one all leave the old folder alone. The first two rows differ in the test host alone,
  // which shows that it blocks the move by itself.
  const Row rows[] = {{"Lumetra", false, true},
                      {"Lumetra", true, false},
                      {"Lumetra Beta", false, false},
                      {"lumetra", false, false},
                      {"", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.test_host ? " under a test host" : ""));
    const auto home = fresh_folder("kirova-takeover");
    ShellPlaces places;
    places.data_dir = (home / "data" / "lumetra").string();
    places.settings_file = home / "config" / "lumetra" / "settings.json";
    // The former folder lies beside the new data folder, which is not created here, so the
    // takeover has a free place to move to.
    fs::create_directories(home / "data" / "Corvel");
    ASSERT_TRUE(base::write_file_atomic(home / "data" / "Corvel" / "note.txt", "kept", 0600));
    if (row.test_host) ::setenv(test_host_variable, "", 1);
    take_over_former_name(places, row.name);
    ::unsetenv(test_host_variable);
    // Looking at both places tells a move from a copy: after a takeover the note is at the new
    // path and gone from the old one, and without one it is the other way round.
    EXPECT_EQ(fs::exists(home / "data" / "lumetra" / "note.txt"), row.moved);
    EXPECT_EQ(fs::exists(home / "data" / "Corvel" / "note.txt"), !row.moved);
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace kirova::app::shell
