// The second step: the televisions found as a radio list, the state of the search below it (looking,
// blocked by the firewall, nothing found), and "Skip" and "Continue".
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/onboarding/step_parts.h"
#include "app/onboarding/tv_picker.h"
#include "models/cast_controller.h"
#include "models/onboarding/onboarding_model.h"

namespace kirova::app::onboarding {

class FindTvStep final : public QWidget {
  Q_OBJECT
 public:
  FindTvStep(models::OnboardingModel& onboarding, models::CastController& cast, QWidget* parent = nullptr);

  // Idempotent: shows what the models hold now.
  void refresh();
  QPushButton* default_button() const { return continue_; }
  TvPicker* picker() const { return picker_; }

 private:
  // The picker's write side: a television still listed becomes the clicked one.
  void picked(const std::string& tv_id);

  models::OnboardingModel& onboarding_;
  models::CastController& cast_;
  TvPicker* picker_;
  QWidget* looking_;
  QWidget* blocked_;
  QLabel* nothing_found_;
  QPushButton* skip_;
  QPushButton* continue_;
};

}  // namespace kirova::app::onboarding
