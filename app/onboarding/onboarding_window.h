// The first-run window: made once at launch when onboarding is due, brought forward if asked again while
// open, and however it closes, onboarding ends.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/onboarding/onboarding_view.h"
#include "app/onboarding/wording.h"
#include "models/cast_controller.h"
#include "models/onboarding/onboarding_model.h"
#include "models/settings_model/settings_model.h"

namespace kirova::app::onboarding {

// Titled and closable only (no minimising, no resizing), 500 by 380 px of content, dragged by its
// background; closing it ends onboarding, and it deletes itself afterwards.
class OnboardingWindow final : public QWidget {
  Q_OBJECT
 public:
  OnboardingWindow(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                   models::CastController& cast, MenuPlace place);
  OnboardingView* view() const { return view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPointer<models::OnboardingModel> onboarding_;
  OnboardingView* view_;
};

// Opens the window centred on the screen and makes it the active one, or brings the open one forward
// and makes no other. The model's close action closes it.
OnboardingWindow* show_onboarding_window(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                                         models::CastController& cast, MenuPlace place);
// The open window, none while it is closed; the updater's idle test asks for it.
OnboardingWindow* onboarding_window();

}  // namespace kirova::app::onboarding
