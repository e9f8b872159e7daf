// The first step: the television symbol, the welcome and what the application does, and "Continue".
#pragma once

#include <QPushButton>
#include <QWidget>

#include "app/onboarding/wording.h"
#include "models/onboarding/onboarding_model.h"

namespace kirova::app::onboarding {

class WelcomeStep final : public QWidget {
  Q_OBJECT
 public:
  WelcomeStep(models::OnboardingModel& onboarding, MenuPlace place, QWidget* parent = nullptr);
  QPushButton* default_button() const { return continue_; }

 private:
  QPushButton* continue_;
};

}  // namespace kirova::app::onboarding
