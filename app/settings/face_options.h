// The selected face's section: the "Style" picker when it has two styles or more, one control per option
// the style in effect shows (kept by option id), the place row an "Auto" appearance needs when the face
// shows no weather, the television's refusal, and the delete row of a face of the user's own.
#pragma once

#include <QPointer>
#include <map>
#include <string>

#include "app/settings/face_picker.h"
#include "app/settings/form.h"
#include "app/settings/option_control.h"
#include "app/settings/weather_settings.h"
#include "models/cast_controller.h"
#include "models/faces_model/faces_model.h"

class QComboBox;
class QPushButton;

namespace kirova::app::settings {

class FaceOptions final : public Section {
  Q_OBJECT
 public:
  FaceOptions(models::FacesModel& faces, models::WeatherFeed* weather, models::CastController& cast,
              DeleteRequest request_delete, QWidget* parent = nullptr);

  // Idempotent: shows `face` under its saved settings, keeping every control whose option stays.
  void refresh(const models::Face& face);
  const std::string& face_id() const { return face_.id; }
  QComboBox* style_picker() const { return style_; }
  OptionControl* control(const std::string& option_id) const;
  // The place row under the option, when it has one.
  SunCity* sun_city(const std::string& option_id) const;
  // Options in the order shown.
  std::vector<std::string> shown_options() const;

 private:
  void place(QWidget* widget, int& at);

  models::FacesModel& faces_;
  models::WeatherFeed* weather_;
  QPointer<models::CastController> cast_;
  DeleteRequest request_delete_;
  models::Face face_;
  QWidget* style_row_;
  QComboBox* style_;
  std::map<std::string, OptionControl*> controls_;
  std::map<std::string, SunCity*> sun_rows_;
  std::vector<std::string> order_;
  QLabel* refused_;
  QWidget* own_row_;
  QPushButton* delete_;
};

}  // namespace kirova::app::settings
