// The settings window as the tray menu's "Settings…" opens it: made when it opens and gone when it
// closes, its on-screen and key states reported through window observers, brought to the front when it
// is already open.
#pragma once

#include <QPointer>
#include <memory>

#include "settings/settings_window.h"
#include "shell/app_model.h"
#include "shell/window_observer.h"

namespace kirova::app::shell {

// Asks for the calendar folder with a window-modal folder dialog, keeps it and then runs `chosen`.
settings::ChooseCalendarFolder calendar_folder_chooser(calendars::CalendarFolders& folders);

class SettingsOpener {
 public:
  explicit SettingsOpener(AppModel& model);
  ~SettingsOpener();

  // Opens the window, or brings the open one to the front.
  void open();
  settings::SettingsWindow* window() const { return window_; }

 private:
  AppModel& model_;
  QPointer<settings::SettingsWindow> window_;
  std::unique_ptr<WindowObserver> on_screen_;
  std::unique_ptr<WindowObserver> key_;
};

}  // namespace kirova::app::shell
