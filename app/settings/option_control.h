// The control for one declared option, chosen by its kind: swatches for colours and palette choices, a
// segmented control for up to three choices, a drop-down for more, a switch for a toggle, and a text
// field that writes only when the user commits it. Used by the face options and by TV care.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>

#include "app/settings/swatch_row.h"
#include "models/faces.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;

namespace kirova::app::settings {

// The text field of a text option: typing changes only the draft; Return or leaving the field writes it
// when it differs from the saved value; an outside change replaces the draft only while not focused.
class TextOption final : public QLineEdit {
  Q_OBJECT
 public:
  TextOption(const models::FaceOption& option, const std::string& value, SetValue set,
             QWidget* parent = nullptr);
  void set_value(const std::string& value);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void commit();

  std::string value_;
  SetValue set_;
};

class OptionControl final : public QWidget {
  Q_OBJECT
 public:
  enum class Shape { swatches, segmented, menu, toggle, text, none };

  OptionControl(const models::FaceOption& option, const std::string& value, SetValue set,
                QWidget* parent = nullptr);
  // Idempotent; builds the control again only when the option needs another shape.
  void set_value(const models::FaceOption& option, const std::string& value);
  Shape shape() const { return shape_; }

 private:
  static Shape shape_for(const models::FaceOption& option, const std::string& value);
  void build(const models::FaceOption& option, const std::string& value);
  void show_value(const models::FaceOption& option, const std::string& value);

  SetValue set_;
  Shape shape_ = Shape::none;
  models::FaceOption option_;
  QHBoxLayout* layout_;
  QWidget* control_ = nullptr;
  SwatchRow* swatches_ = nullptr;
  QButtonGroup* segments_ = nullptr;
  QComboBox* menu_ = nullptr;
  QCheckBox* toggle_ = nullptr;
  TextOption* text_ = nullptr;
};

}  // namespace kirova::app::settings
