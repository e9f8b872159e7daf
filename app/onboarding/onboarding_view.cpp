// The three steps are built once and the model's step picks the one shown, so each keeps its widgets
// (and their focus and hover) while the others change.
#include "app/onboarding/onboarding_view.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/onboarding/choose_face_step.h"
#include "app/onboarding/find_tv_step.h"
#include "app/onboarding/welcome_step.h"

namespace kirova::app::onboarding {

using Step = models::OnboardingModel::Step;

// Builds the welcome, television and face steps once, stacks them and shows one at a time. The
// model's step_changed signal runs refresh, which turns the step into a widget and brings it to
// the front. Return-key handling goes the other way: default_button looks at the widget in front,
// not at the model, and passes on that step's own button.
OnboardingView::OnboardingView(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                               models::CastController& cast, MenuPlace place, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding) {
  setObjectName("onboardingView");
  setFixedSize(width_px, height_px);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(32, 36, 32, 20);
  frame->setSpacing(0);
  steps_ = new QStackedLayout;
  frame->addLayout(steps_);
  welcome_ = new WelcomeStep(onboarding, place, this);
  find_tv_ = new FindTvStep(onboarding, cast, this);
  choose_face_ = new ChooseFaceStep(onboarding, settings, place, this);
  steps_->addWidget(welcome_);
  steps_->addWidget(find_tv_);
  steps_->addWidget(choose_face_);
  connect(&onboarding_, &models::OnboardingModel::step_changed, this, &OnboardingView::refresh);
  // The signal tells only of later changes, so the step the model already holds is shown by this
  // direct call.
  refresh();
}

void OnboardingView::refresh() {
  // Starting from the welcome step means a value matched by no case still leaves a valid widget to
  // show.
  QWidget* shown = welcome_;
  switch (onboarding_.step()) {
    case Step::welcome:
      break;
    case Step::find_tv:
      shown = find_tv_;
      break;
    case Step::choose_face:
      shown = choose_face_;
      break;
  }
  if (steps_->currentWidget() != shown) steps_->setCurrentWidget(shown);
}

QPushButton* OnboardingView::default_button() const {
  if (steps_->currentWidget() == find_tv_) return find_tv_->default_button();
  if (steps_->currentWidget() == choose_face_) return choose_face_->default_button();
  return welcome_->default_button();
}

}  // namespace kirova::app::onboarding
