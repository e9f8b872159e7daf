// The launch steps in their order; the tasks of the faces, TV care and the hosts are only queued here and
// begin after the sequence has returned.
#include "shell/launch.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "app/onboarding/onboarding_window.h"
#include "shell/takeover.h"

namespace kirova::app::shell {
namespace {

QCoro::Task<> load_faces(QPointer<models::FacesModel> faces) {
  if (faces) co_await faces->load();
}

QCoro::Task<> load_care(QPointer<models::CareModel> care) {
  if (care) co_await care->load();
}

QCoro::Task<> apply_hosts(QPointer<models::AgentsModel> agents) {
  if (agents) co_await agents->apply();
}

}  // namespace

void launch(const std::function<AppModel&()>& shared) {
  if (under_test_host()) return;
  AppModel& model = shared();
  model.locale().start();
  // With onboarding due, the first-run window starts the search at its second step (or as it closes).
  // On the offscreen platform nobody could answer it, so it waits for a run with a display.
  if (model.onboarding().should_show() && QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    const auto place = QSystemTrayIcon::isSystemTrayAvailable() ? onboarding::MenuPlace::tray
                                                                : onboarding::MenuPlace::window;
    onboarding::show_onboarding_window(model.onboarding(), model.settings(), model.cast(), place);
  } else {
    model.cast().restart_discovery();
  }
  QPointer<models::FacesModel> faces(&model.faces());
  models::spawn([faces] { return load_faces(faces); });
  QPointer<models::CareModel> care(&model.care());
  models::spawn([care] { return load_care(care); });
  model.calendar().start();
  model.weather().start();
  QPointer<models::AgentsModel> agents(model.settings().agents());
  models::spawn([agents] { return apply_hosts(agents); });
  model.updates().start([&model] { return is_idle(model); });
}

bool is_idle(AppModel& model) {
  return !model.cast().active_tv() && !model.cast().menu_is_open() && !model.settings().is_visible() &&
         onboarding::onboarding_window() == nullptr;
}

}  // namespace kirova::app::shell
