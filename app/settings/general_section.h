// The last section: start at login with its approval note and error, automatic updates, and the check
// for updates with the updater's last answer.
#pragma once

#include <QPointer>

#include "app/settings/form.h"
#include "models/settings_model/settings_model.h"
#include "updates/updates.h"

class QCheckBox;
class QPushButton;

namespace kirova::app::settings {

class GeneralSection final : public Section {
  Q_OBJECT
 public:
  GeneralSection(models::SettingsModel& settings, Updates& updates, QWidget* parent = nullptr);
  void refresh();

 private:
  models::SettingsModel& settings_;
  Updates& updates_;
  QCheckBox* login_;
  QLabel* approval_;
  QLabel* login_error_;
  QCheckBox* automatic_;
  QPushButton* check_;
  QLabel* check_status_;
  QLabel* updates_off_;
  QLabel* stream_port_;
  QLabel* token_file_;
  QPointer<UpdaterFramework> watched_;
};

}  // namespace kirova::app::settings
