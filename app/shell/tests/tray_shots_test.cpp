// The tray icon as a person sees it: a real tray host (trayer) on an X server of the test's own, once
// with a light panel and once with a dark one, under a light and a dark palette. The shots are left in
// <build>/screenshots; the probe counts the icon's pixels that stand out from the panel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstddef>
#include <optional>

#include "shell/tray.h"
#include "shots.h"

// The xcb platform under the sanitizers: its keyboard library's read past a string's end (see the file),
// and D-Bus's connection buffer, which the library keeps until the process ends.
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char* __asan_default_options() {
  // Called while the sanitizer starts, before the C library may be used: the text is put together by hand.
  static char options[4096];
  const char* parts[] = {"suppressions=", kirova_source_dir, "/app/shell/tests/xcb_asan.supp"};
  std::size_t at = 0;
  for (const char* part : parts)
    for (const char* c = part; *c != '\0' && at + 1 < sizeof options; ++c) options[at++] = *c;
  options[at] = '\0';
  return options;
}
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace kirova::app::shell {
namespace {

// The X server started before the application, or why there is none.
struct Display {
  pid_t pid = -1;
  QString name;
  QString missing;
};
Display display;

// Whether an X client reaches `name` (xwininfo asks for the root window); true where xwininfo is missing.
bool reachable(const QString& name) {
  if (QStandardPaths::findExecutable("xwininfo").isEmpty()) return true;
  const std::string display = name.toStdString();
  for (int i = 0; i < 100; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      ::execlp("xwininfo", "xwininfo", "-root", "-display", display.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      return true;
    ::usleep(100'000);
  }
  return false;
}

Display start_xvfb_once() {
  Display started;
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    started.missing = "Xvfb is not installed (scripts/deps installs it)";
    return started;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    started.missing = "no pipe for Xvfb's display number";
    return started;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The server ends with the test, however the test ends, and keeps none of its output streams.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x200x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (pid < 0 || number.empty()) {
    started.missing = "Xvfb did not start";
    if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
    return started;
  }
  started.pid = pid;
  started.name = QString::fromStdString(":" + number);
  return started;
}

// A server that another test's Xvfb, ending at the same time on the same display number, left without its
// socket (it removes the socket file as it goes) reports its display but can't be reached: it is started
// again.
Display start_xvfb() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Display started = start_xvfb_once();
    if (started.pid < 0 || reachable(started.name)) return started;
    ::kill(started.pid, SIGTERM);
    ::waitpid(started.pid, nullptr, 0);
  }
  Display none;
  none.missing = "Xvfb reported its display three times but couldn't be reached";
  return none;
}

// Asks `done` until it answers true or a minute has passed; its last answer.
bool spin_until(const std::function<bool()>& done) {
  QDeadlineTimer limit(60'000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

int luminance(QColor c) { return (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000; }

// A tray host whose panel GTK paints in `colour`.
class Panel {
 public:
  Panel(const QString& colour, const QString& folder) {
    const QString rc = folder + "/panel-" + colour.mid(1) + ".rc";
    QFile file(rc);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(
          QStringLiteral("style \"panel\" { bg[NORMAL] = \"%1\" }\nclass \"GtkWidget\" style \"panel\"\n")
              .arg(colour)
              .toUtf8());
    }
    file.close();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GTK2_RC_FILES", rc);
    environment.insert("DISPLAY", display.name);
    process_.setProcessEnvironment(environment);
    process_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160",
                              "--height", "28", "--SetDockType", "false"});
  }
  ~Panel() {
    process_.terminate();
    if (!process_.waitForFinished(30'000)) process_.kill();
    process_.waitForFinished(30'000);
  }
  bool started() { return process_.waitForStarted(30'000); }

 private:
  QProcess process_;
};

TEST(TrayOnPanels, TheIconStandsOutOnALightAndADarkPanel) {
  if (display.pid < 0) GTEST_SKIP() << display.missing.toStdString();
  if (QStandardPaths::findExecutable("trayer").isEmpty())
    GTEST_SKIP() << "trayer is not installed (scripts/deps installs it)";
  const QString folder = QDir::tempPath() + "/kirova-tray-" + QString::number(::getpid());
  QDir().mkpath(folder);
  struct Look {
    const char* panel_name;
    QString panel;
    bool dark_palette;
  };
  const Look looks[] = {
      {"light", "#f2f2f2", false},
      {"light", "#f2f2f2", true},
      {"dark", "#1e1e1e", false},
      {"dark", "#1e1e1e", true},
  };
  for (const auto& look : looks) {
    const std::string what =
        std::string(look.panel_name) + " panel, " + (look.dark_palette ? "dark" : "light") + " palette";
    SCOPED_TRACE(what);
    Panel panel(look.panel, folder);
    ASSERT_TRUE(panel.started());
    ASSERT_TRUE(spin_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray host";
    for (const char* name : {"tv", "tv.fill"}) {
      QSystemTrayIcon icon;
      icon.setIcon(tray_icon(name, ui::testing::palette_for(look.dark_palette)));
      icon.show();
      // The icon's pixels that differ from the panel beside it by more than a third of the scale.
      QImage shot;
      QRect place;
      int standing_out = 0;
      spin_until([&] {
        place = icon.geometry();
        if (!place.isValid() || place.left() < 12) return false;
        const QRect around = place.adjusted(-12, 0, 0, 0);
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                   .toImage();
        const QColor panel_colour = shot.pixelColor(3, shot.height() / 2);
        standing_out = 0;
        for (int y = 0; y < shot.height(); ++y) {
          for (int x = 12; x < shot.width(); ++x) {
            if (std::abs(luminance(shot.pixelColor(x, y)) - luminance(panel_colour)) > 85) ++standing_out;
          }
        }
        return standing_out > 20;
      });
      ASSERT_TRUE(place.isValid()) << "the icon never docked";
      ui::testing::save_shot(
          shot.scaled(shot.size() * 6, Qt::KeepAspectRatio, Qt::FastTransformation),
          QString("tray-%1-panel-%2-palette-%3")
              .arg(look.panel_name, look.dark_palette ? "dark" : "light", QString(name).replace('.', '-')));
      EXPECT_GT(standing_out, 20) << name << ": the icon hardly shows on the panel";
      icon.hide();
    }
  }
  QDir(folder).removeRecursively();
}

}  // namespace
}  // namespace kirova::app::shell

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  using kirova::app::shell::display;
  display = kirova::app::shell::start_xvfb();
  if (display.pid > 0) {
    qputenv("DISPLAY", display.name.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumetra");
    result = RUN_ALL_TESTS();
  }
  if (display.pid > 0) {
    ::kill(display.pid, SIGTERM);
    ::waitpid(display.pid, nullptr, 0);
  }
  return result;
}
