// The program: one instance per user, the composition root, the tray icon (or the menu window where the
// desktop has no tray), the launch once the loop runs, and one quit path for the menu and for signals.
#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "adapters/paths.h"
#include "base/log.h"
#include "models/connections/face_server.h"
#include "shell/app_model.h"
#include "shell/launch.h"
#include "shell/menu_seam.h"
#include "shell/quit.h"
#include "shell/signals.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "shell/window_observer.h"

namespace shell = kirova::app::shell;

namespace {

// Without a screen, what the windows would show goes to the log, so a bare machine shows it working.
void report_headless(shell::AppModel& model) {
  if (const auto* endpoint = model.face_server_status().endpoint())
    kirova::base::log("shell", "Face tools: " + endpoint->url());
  // After each search, once per change of what was found (also when nothing was).
  auto last = std::make_shared<std::optional<std::string>>();
  auto report = [&model, last] {
    if (model.cast().is_searching()) return;
    std::string line = "TVs found:";
    for (const auto& tv : model.cast().tvs()) line += " \"" + tv.name + "\" (" + tv.host + ")";
    if (model.cast().tvs().empty()) line += " none";
    if (*last == line) return;
    *last = line;
    kirova::base::log("shell", line);
  };
  QObject::connect(&model.cast(), &kirova::models::CastController::tvs_changed, &model, report);
  QObject::connect(&model.cast(), &kirova::models::CastController::is_searching_changed, &model, report);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kirova::models::connections::AppIdentity::product_name));
  QApplication::setQuitOnLastWindowClosed(false);
  // The one-time takeover of the former product's settings and folder runs here, before any model,
  // once its module lands.

  shell::SingleInstance instance(kirova::app::adapters::app_data_folder_path() + "/instance.sock");
  if (instance.hand_over_to_running()) return 0;

  shell::TerminationSignals termination;
  auto& model = shell::AppModel::shared();

  QPointer<QWidget> menu_window;
  std::function<void()> quit = [&model, &instance] {
    shell::request_quit(model.face_server(), model.cast(), model.clock(), [&instance] {
      instance.close();
      QCoreApplication::exit(0);
    });
  };
  auto open_menu = [&] {
    if (!menu_window) {
      menu_window = shell::menu_window_factory()(model, quit);
      // The menu is open while its window is the active one (discovery runs faster meanwhile).
      auto* observer = new shell::WindowObserver(menu_window, shell::WindowObserver::Signal::key, nullptr,
                                                 [&model](bool key) { model.cast().set_menu_is_open(key); });
      observer->setParent(menu_window);
    }
    menu_window->show();
    menu_window->raise();
    menu_window->activateWindow();
  };
  QObject::connect(&termination, &shell::TerminationSignals::requested, &app, [&quit](int) { quit(); });
  QObject::connect(&instance, &shell::SingleInstance::show_requested, &app, open_menu);

  std::unique_ptr<shell::TrayIcon> tray;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray = std::make_unique<shell::TrayIcon>(model.cast(), open_menu, quit);
  } else {
    open_menu();
  }
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) report_headless(model);

  QTimer::singleShot(0, &app, [&model] { shell::launch(model); });
  const int code = app.exec();
  instance.close();
  delete menu_window;
  tray.reset();
  // The models live until the process ends, and the core's threads with them: leave without running
  // destructors under threads still at work.
  std::fflush(nullptr);
  std::_Exit(code);
}
