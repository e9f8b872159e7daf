// The "Agents" section of the settings window, shown for the coding-agents face: how far back sessions
// reach, and which agents' sessions are shown at all; and the two sections as the window places them.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "models/async.h"
#include "models/settings_model/settings_model.h"

class QCheckBox;
class QComboBox;

namespace kirova::app::hosts {

class AgentsSection final : public QWidget {
  Q_OBJECT
 public:
  // Without an agents model the section holds the session window picker alone.
  explicit AgentsSection(models::SettingsModel& settings, QWidget* parent = nullptr);

  QComboBox* picker() const { return picker_; }
  void refresh();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  models::SettingsModel& settings_;
  QComboBox* picker_;
  std::vector<double> choices_;
  std::vector<QCheckBox*> toggles_;
};

// The agents section followed, when the settings model has an agents model, by the hosts section, which
// polls the hosts' statuses while the settings window is visible. The widgets go into the form in order.
std::vector<QWidget*> agents_settings(models::SettingsModel& settings, std::shared_ptr<models::Clock> clock,
                                      QWidget* parent = nullptr);

}  // namespace kirova::app::hosts
