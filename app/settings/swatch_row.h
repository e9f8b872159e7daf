// A colour option (or a choice of palette colours) as a row of round swatches: each draws its dark or
// light shade by the window's look, a ring marks the one the value selects, a click writes its value.
#pragma once

#include <QAbstractButton>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "models/settings/swatch.h"

class QHBoxLayout;
class QLabel;

namespace kirova::app::settings {

using SetValue = std::function<void(const std::string&)>;

// 16 px circle, padded by 3 px, with a 1.5 px ring in the text colour while selected.
class SwatchButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwatchButton(QWidget* parent = nullptr);
  void set_value(const models::Swatch& swatch, bool selected);
  bool selected() const { return selected_; }
  // The shade it draws under the current palette.
  QColor fill() const;
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  models::Swatch swatch_;
  bool selected_ = false;
};

class SwatchRow final : public QWidget {
  Q_OBJECT
 public:
  SwatchRow(const QString& label, SetValue set, QWidget* parent = nullptr);
  // Idempotent: keeps each swatch by its value.
  void set_value(const std::vector<models::Swatch>& swatches, const std::string& value);
  SwatchButton* swatch(const std::string& value) const;
  // The swatches' values in the order shown.
  std::vector<std::string> values() const;

 private:
  SetValue set_;
  QLabel* label_;
  QHBoxLayout* buttons_;
  std::map<std::string, SwatchButton*> by_value_;
  std::vector<std::string> order_;
};

}  // namespace kirova::app::settings
