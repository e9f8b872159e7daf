// TV care's section, "TV": one row per row of the care model (its option control, or the cast schedule's
// two hour pickers in one row), kept by the row's identity; absent while no options are loaded.
#pragma once

#include <QPointer>
#include <map>
#include <string>

#include "app/settings/form.h"
#include "app/settings/option_control.h"
#include "models/settings/care.h"

class QComboBox;

namespace kirova::app::settings {

// "Cast only between <from> and <until>".
class HoursRow final : public QWidget {
  Q_OBJECT
 public:
  HoursRow(std::function<void(const models::FaceOption&, const std::string&)> set, QWidget* parent = nullptr);
  void set_value(const models::CareRow& row, const models::CareModel& care);
  QComboBox* from() const { return from_; }
  QComboBox* until() const { return until_; }

 private:
  void fill(QComboBox* picker, const models::FaceOption& option, const std::string& value);

  QComboBox* from_;
  QComboBox* until_;
  models::CareRow row_;
};

class CareSettings final : public Section {
  Q_OBJECT
 public:
  explicit CareSettings(models::CareModel& care, QWidget* parent = nullptr);
  void refresh();
  QWidget* row(const std::string& id) const;

 private:
  QPointer<models::CareModel> care_;
  std::map<std::string, QWidget*> by_id_;
};

}  // namespace kirova::app::settings
