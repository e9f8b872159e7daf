// The welcome, centred between two flexible spaces, above the step's one button.
#include "app/onboarding/welcome_step.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/onboarding/step_parts.h"
#include "app/ui/theme.h"

namespace kirova::app::onboarding {

// Lays out the welcome step and passes its button's click to the onboarding model. The step never
// changes the page itself: the click calls next() on the model, and the window follows the model's
// step. The texts come from the wording functions, with the menu's place fixed at construction.
WelcomeStep::WelcomeStep(models::OnboardingModel& onboarding, MenuPlace place, QWidget* parent)
    : QWidget(parent) {
  setObjectName("welcomeStep");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* centre = new QVBoxLayout;
  centre->setSpacing(14);
  centre->addStretch(1);
  // The colour is given as a function of the palette and not as a value, so it can be worked out
  // again for another palette.
  auto* symbol = new IconView(
      ui::Icon::tv, 56, [](const QPalette& palette) { return ui::colours(palette).tint; }, this);
  symbol->setObjectName("welcomeSymbol");
  centre->addWidget(symbol, 0, Qt::AlignHCenter);
  auto* heading = new QLabel("Welcome to " + app_name(), this);
  heading->setObjectName("welcomeTitle");
  // The name is shown literally; with the default format, a name holding tags would be read as
  // rich text.
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(text_font(TextStyle::large_title, heading->font(), QFont::DemiBold));
  centre->addWidget(heading, 0, Qt::AlignHCenter);
  auto* blurb = wrapping_label(welcome_text(place), TextStyle::title3, true, this);
  blurb->setObjectName("welcomeText");
  blurb->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  blurb->setFixedWidth(380);  // at most 380 px; the text is longer than one line of it
  centre->addWidget(blurb, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  // The stretch of 1 gives the centre all the height the buttons leave, which keeps them at the
  // bottom edge.
  layout->addLayout(centre, 1);

  auto* buttons = new StepButtons(this);
  continue_ = buttons->add("Continue", "continueButton");
  buttons->set_default(continue_);
  // The guarded pointer turns null if the model is destroyed first, and a click then does nothing.
  connect(continue_, &QPushButton::clicked, this, [model = QPointer(&onboarding)] {
    if (model) model->next();
  });
  layout->addWidget(buttons);
}

}  // namespace kirova::app::onboarding
