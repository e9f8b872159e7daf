// The program: one instance per user, the composition root, the tray icon (or the menu window where the
// desktop has no tray), the launch once the loop runs, and one quit path for the menu and for signals.
#include <glib.h>

#include <QApplication>
#include <QMessageLogContext>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "adapters/paths.h"
#include "base/heap.h"
#include "base/log.h"
#include "menu/menu_content.h"
#include "menu/menu_window.h"
#include "models/connections/face_server.h"
#include "shell/app_model.h"
#include "shell/launch.h"
#include "shell/numbers_locale.h"
#include "shell/quit.h"
#include "shell/settings_opener.h"
#include "shell/signals.h"
#include "shell/single_instance.h"
#include "shell/takeover.h"
#include "shell/tray.h"
#include "shell/window_observer.h"
#include "updates/build_info.h"

namespace shell = kirova::app::shell;

namespace {

// Without a screen, what the windows would show goes to the log, so a bare machine shows it working.
void report_headless(shell::AppModel& model) {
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

// Qt's offscreen platform warns at every window move, raise and size change ("This plugin does not
// support …"), which tells a headless log nothing; every other message goes through as before.
void quiet_offscreen_warnings() {
  static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("This plugin does not support"))) return;
    if (previous) previous(type, context, message);
  });
}

}  // namespace

int main(int argc, char** argv) {
  kirova::base::give_back_freed_memory();
  QApplication app(argc, argv);
  shell::keep_c_numbers();
  // The name this build ships under, as its build information gives it; the takeover below compares it
  // with the product's name.
  QApplication::setApplicationName(QString::fromStdString(kirova::app::this_build().name));
  // The keyring's prompts name the program asking by this.
  g_set_application_name(kirova::app::this_build().name.c_str());
  QApplication::setQuitOnLastWindowClosed(false);

  shell::SingleInstance instance(kirova::app::adapters::app_data_folder_path() + "/instance.sock");
  if (instance.hand_over_to_running()) return 0;
  // Before any model reads the settings or the data folder.
  shell::take_over_former_name(shell::ShellPlaces::find(), kirova::models::connections::AppIdentity::name());

  shell::TerminationSignals termination;
  auto& model = shell::AppModel::shared();

  std::function<void()> quit = [&model, &instance] {
    shell::request_quit(model.face_server(), model.cast(), model.clock(), [&instance] {
      instance.close();
      QCoreApplication::exit(0);
    });
  };
  shell::SettingsOpener settings(model);
  // The menu closes first; the window comes to the front on a later turn of the loop.
  auto open_settings = [&settings] {
    settings.open();
    QTimer::singleShot(0, [] { shell::bring_settings_window_to_front(); });
  };
  std::unique_ptr<shell::TrayIcon> tray;
  std::unique_ptr<kirova::app::menu::MenuWindow> menu;
  // The menu window opens by the tray icon, else by the pointer; it sets `menu_is_open` itself.
  auto menu_window = [&]() -> kirova::app::menu::MenuWindow& {
    if (!menu) {
      menu = std::make_unique<kirova::app::menu::MenuWindow>(model.cast(), open_settings, quit);
      menu->content()->set_face_names([&model](const std::string& id) {
        for (const auto& face : model.faces().faces())
          if (face.id == id) return face.name;
        return std::string();
      });
    }
    return *menu;
  };
  auto by_the_icon = [&] { return tray ? std::optional<QRect>(tray->icon().geometry()) : std::nullopt; };
  auto open_menu = [&] { menu_window().open(by_the_icon()); };
  auto toggle_menu = [&] { menu_window().toggle(by_the_icon()); };
  QObject::connect(&termination, &shell::TerminationSignals::requested, &app, [&quit](int) { quit(); });
  QObject::connect(&instance, &shell::SingleInstance::show_requested, &app, open_menu);

  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    quiet_offscreen_warnings();
    report_headless(model);
  }
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray = std::make_unique<shell::TrayIcon>(model.cast(), toggle_menu, quit);
  } else {
    open_menu();
  }

  QTimer::singleShot(0, &app, [] { shell::launch(&shell::AppModel::shared); });
  const int code = app.exec();
  instance.close();
  menu.reset();
  tray.reset();
  // The models live until the process ends, and the core's threads with them: leave without running
  // destructors under threads still at work.
  std::fflush(nullptr);
  std::_Exit(code);
}
