// The settings window: one scrolling form from the live preview down to the general settings, the
// confirmation before a face of the user's is deleted, and the visibility and key reports that start and
// stop the settings model's work.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

#include "app/makefaces/make_faces_sheet.h"
#include "app/settings/access_section.h"
#include "models/cast_controller.h"
#include "models/connections/agent_connections.h"
#include "models/settings_model/settings_model.h"
#include "updates/updates.h"

class QScrollArea;

namespace kirova::app::settings {

class CareSettings;
class FaceOptions;
class FacePicker;
class GeneralSection;
class SettingsPreview;

// What the window is made of, given by the composition root.
struct SettingsWindowParts {
  models::SettingsModel& settings;
  models::CastController& cast;
  Updates& updates;
  models::connections::AgentConnections& connections;
  ChooseCalendarFolder choose_calendar_folder;
  ChosenCalendarFolder chosen_calendar_folder = nullptr;
};

// The make-faces sheet's start-at-login switch over the settings model.
class SettingsLogin final : public makefaces::StartAtLogin {
  Q_OBJECT
 public:
  explicit SettingsLogin(models::SettingsModel& settings, QObject* parent = nullptr);
  bool launches_at_login() const override { return settings_.launches_at_login(); }
  void set_launches_at_login(bool on) override { settings_.set_launches_at_login(on); }

 private:
  models::SettingsModel& settings_;
};

class SettingsWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsWindow(SettingsWindowParts parts, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  // Idempotent: the face section and the data sections for the selected face, kept by face and kind.
  void refresh();
  // The window's visibility as the on-screen observer reports it.
  void visibility_changed(bool visible);
  // Whether the window is the key window, as the key observer reports it.
  void key_changed(bool key);
  // Asks to delete a face of the user's own: opens the confirmation.
  void request_delete(const models::Face& face);

  const std::optional<models::Face>& deleting() const { return deleting_; }
  QMessageBox* delete_confirmation() const { return confirmation_; }
  SettingsPreview* preview() const { return preview_; }
  FacePicker* picker() const { return picker_; }
  FaceOptions* face_options() const { return options_; }
  QWidget* agents_place() const { return agents_; }
  CareSettings* care() const { return care_; }
  // The data sections in the order shown, by the kind's raw value.
  std::vector<std::pair<unsigned, QWidget*>> data_sections() const;

 private:
  QWidget* data_section(models::FaceData kind);

  SettingsWindowParts parts_;
  SettingsLogin login_;
  QScrollArea* scroll_;
  SettingsPreview* preview_;
  FacePicker* picker_;
  QLabel* delete_failure_;
  FaceOptions* options_ = nullptr;
  QWidget* agents_;
  QVBoxLayout* form_;
  int data_at_ = 0;
  std::map<unsigned, QWidget*> data_;
  std::vector<unsigned> data_order_;
  CareSettings* care_;
  GeneralSection* general_;
  std::optional<models::Face> deleting_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace kirova::app::settings
