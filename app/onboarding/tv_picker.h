// The radio list of televisions on the find-TV step, one button per television kept by its id, in a
// scroll view as tall as its content up to 130 px.
#pragma once

#include <QButtonGroup>
#include <QRadioButton>
#include <QScrollArea>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/kept_rows.h"
#include "models/cast_controller.h"

class QVBoxLayout;

namespace kirova::app::onboarding {

class TvPicker final : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int max_height = 130;

  explicit TvPicker(QWidget* parent = nullptr);

  // Shows `tvs` in their order with `selected` checked, keeping the button of each television that stays.
  void show_tvs(const std::vector<models::TV>& tvs, const std::optional<std::string>& selected);
  QRadioButton* button(const std::string& tv_id) const;

 signals:
  // The user clicked the television of this id.
  void picked(const std::string& tv_id);

 private:
  void fit_height();

  QWidget* list_;
  QVBoxLayout* rows_;
  QButtonGroup group_;
  ui::KeptRows<QRadioButton> radios_;
};

}  // namespace kirova::app::onboarding
