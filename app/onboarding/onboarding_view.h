// The first-run window's content: the step the onboarding model is on, with 32 px at the sides, 36 above
// and 20 below, in a fixed 500 by 380 frame.
#pragma once

#include <QStackedLayout>
#include <QWidget>

#include "app/onboarding/wording.h"
#include "models/cast_controller.h"
#include "models/onboarding/onboarding_model.h"
#include "models/settings_model/settings_model.h"

class QPushButton;

namespace kirova::app::onboarding {

class WelcomeStep;
class FindTvStep;
class ChooseFaceStep;

class OnboardingView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int width_px = 500;
  static constexpr int height_px = 380;

  OnboardingView(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                 models::CastController& cast, MenuPlace place, QWidget* parent = nullptr);

  // Idempotent: shows the model's step.
  void refresh();
  QWidget* current_step() const { return steps_->currentWidget(); }
  WelcomeStep* welcome() const { return welcome_; }
  FindTvStep* find_tv() const { return find_tv_; }
  ChooseFaceStep* choose_face() const { return choose_face_; }
  // The shown step's button that Return presses.
  QPushButton* default_button() const;

 private:
  models::OnboardingModel& onboarding_;
  QStackedLayout* steps_;
  WelcomeStep* welcome_;
  FindTvStep* find_tv_;
  ChooseFaceStep* choose_face_;
};

}  // namespace kirova::app::onboarding
