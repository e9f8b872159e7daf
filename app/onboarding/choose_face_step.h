// The last step: a card per face (kept by the face's id), what the tray icon is for, and the button that
// ends onboarding and, when a television was picked, starts the first cast to it.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <string>

#include "app/onboarding/face_card.h"
#include "app/onboarding/wording.h"
#include "app/ui/kept_rows.h"
#include "models/onboarding/onboarding_model.h"
#include "models/settings_model/settings_model.h"

class QHBoxLayout;

namespace kirova::app::onboarding {

class ChooseFaceStep final : public QWidget {
  Q_OBJECT
 public:
  ChooseFaceStep(models::OnboardingModel& onboarding, models::SettingsModel& settings, MenuPlace place,
                 QWidget* parent = nullptr);

  // Idempotent: shows what the models hold now, keeping every card whose face stays.
  void refresh();
  QPushButton* default_button() const { return finish_; }
  FaceCard* card(const std::string& face_id) const;

 private:
  models::OnboardingModel& onboarding_;
  models::SettingsModel& settings_;
  QScrollArea* row_area_;
  QHBoxLayout* row_;
  QLabel* placeholder_;
  ui::KeptRows<FaceCard> cards_;
  QPushButton* finish_;
};

}  // namespace kirova::app::onboarding
