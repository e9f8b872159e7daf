// Making the settings window with its parts from the composition root, and the two observers' rules.
#include "shell/settings_opener.h"

#include <QFileDialog>

namespace kirova::app::shell {

settings::ChooseCalendarFolder calendar_folder_chooser(calendars::CalendarFolders& folders) {
  // The returned function keeps a reference, so `folders` must outlive it.
  return [&folders](QWidget* parent, std::function<void()> chosen) {
    // The dialog starts in the first listed folder, so the list must not be empty here.
    auto* dialog = new QFileDialog(parent, "Choose the folder your calendars are synced to",
                                   QString::fromStdString(folders.folders().front().string()));
    dialog->setObjectName("calendarFolderDialog");
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The choice is stored before `chosen` runs, so the callback already sees the new folder.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&folders, chosen](const QString& folder) {
      if (folder.isEmpty()) return;
      folders.choose(folder.toStdString());
      chosen();
    });
    dialog->open();
  };
}

SettingsOpener::SettingsOpener(AppModel& model) : model_(model) {}

SettingsOpener::~SettingsOpener() {
  // The observers go before the window they watch; if it has already closed, the pointer is null
  // and the delete does nothing.
  on_screen_.reset();
  key_.reset();
  delete window_.data();
}

void SettingsOpener::open() {
  // Closing deletes the window and clears this QPointer, so the next call builds a new one.
  if (window_) {
    bring_settings_window_to_front();
    return;
  }
  window_ = new settings::SettingsWindow(
      {model_.settings(), model_.cast(), model_.updates(), model_.connections(),
       calendar_folder_chooser(model_.calendar_folders()), [&folders = model_.calendar_folders()] {
         const auto chosen = folders.chosen();
         return chosen ? QString::fromStdString(chosen->string()) : QString();
       }});
  window_->setAttribute(Qt::WA_DeleteOnClose);
  // The callbacks hold a guarded pointer of their own, so a report arriving after the window is
  // gone does nothing.
  QPointer<settings::SettingsWindow> window = window_;
  on_screen_ = std::make_unique<WindowObserver>(
      window_, WindowObserver::Signal::on_screen,
      [](QWidget* shown) {
        settings_window() = shown;
        bring_settings_window_to_front();
      },
      [window](bool visible) {
        if (window) window->visibility_changed(visible);
      });
  key_ = std::make_unique<WindowObserver>(window_, WindowObserver::Signal::key, nullptr, [window](bool key) {
    if (window) window->key_changed(key);
  });
  // Shown last, so that both observers are in place for the first appearance.
  window_->show();
}

}  // namespace kirova::app::shell
