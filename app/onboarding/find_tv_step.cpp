// The find-TV step reads the controller's list and network access and the onboarding model's choice and
// waits; each of their signals redraws it.
#include "app/onboarding/find_tv_step.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/menu/menu_content.h"
#include "app/onboarding/wording.h"
#include "app/ui/theme.h"

namespace kirova::app::onboarding {

using Search = models::OnboardingModel::Search;

// Lets the user pick a television, or tells why there is none to pick. The constructor builds the
// picker and the three status sections once, and refresh then shows or hides them from what the
// two models hold. A pick goes to the onboarding model, whose signal brings the new choice back
// through refresh, so the step keeps no selection of its own. Both models are held by reference
// and must outlive it.
FindTvStep::FindTvStep(models::OnboardingModel& onboarding, models::CastController& cast, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), cast_(cast) {
  setObjectName("findTvStep");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new StepTitle("Find your TV", find_tv_subtitle(), this));

  auto* found = new QVBoxLayout;
  found->setContentsMargins(0, 18, 0, 0);
  found->setSpacing(10);
  picker_ = new TvPicker(this);
  connect(picker_, &TvPicker::picked, this, &FindTvStep::picked);
  found->addWidget(picker_);

  // This row, the blocked section and the nothing-found text share one layout, where a hidden
  // widget takes no room, so the visible one moves up under the picker.
  looking_ = new QWidget(this);
  looking_->setObjectName("lookingRow");
  auto* looking = new QHBoxLayout(looking_);
  looking->setContentsMargins(0, 0, 0, 0);
  looking->setSpacing(6);
  looking->addWidget(new Spinner(looking_), 0, Qt::AlignVCenter);
  auto* looking_text = wrapping_label("Looking for TVs…", TextStyle::body, true, looking_);
  looking_text->setObjectName("lookingText");
  looking->addWidget(looking_text, 1, Qt::AlignVCenter);
  found->addWidget(looking_);

  blocked_ = new QWidget(this);
  blocked_->setObjectName("blockedSection");
  auto* blocked = new QVBoxLayout(blocked_);
  blocked->setContentsMargins(0, 0, 0, 0);
  blocked->setSpacing(8);
  auto* warning = new QHBoxLayout;
  warning->setSpacing(6);
  // The colour is given as a function of the palette, so it can be worked out for a light or a
  // dark one.
  auto* triangle = new IconView(
      ui::Icon::warning, 16, [](const QPalette& palette) { return ui::colours(palette).yellow; }, blocked_);
  triangle->setObjectName("blockedIcon");
  warning->addWidget(triangle, 0, Qt::AlignTop);
  auto* denied = wrapping_label(local_network_denied_text(), TextStyle::body, false, blocked_);
  denied->setObjectName("blockedText");
  warning->addWidget(denied, 1);
  blocked->addLayout(warning);
  auto* help = new QPushButton("Firewall Help…", blocked_);
  help->setObjectName("firewallHelpButton");
  // In a dialog, push buttons can become the default as they gain focus; this keeps Return from
  // opening the help that way.
  help->setAutoDefault(false);
  // window() is asked at the click, when the step sits in its final window, and not during
  // construction.
  connect(help, &QPushButton::clicked, this, [this] { menu::show_firewall_help(window()); });
  blocked->addWidget(help, 0, Qt::AlignLeft);
  found->addWidget(blocked_);

  nothing_found_ = wrapping_label(nothing_found_text(), TextStyle::body, true, this);
  nothing_found_->setObjectName("nothingFoundText");
  found->addWidget(nothing_found_);
  layout->addLayout(found);

  layout->addSpacing(12);
  layout->addStretch(1);
  auto* caption = wrapping_label(incoming_connections_text(), TextStyle::caption, true, this);
  caption->setObjectName("incomingText");
  layout->addWidget(caption);
  layout->addSpacing(14);

  auto* buttons = new StepButtons(this);
  skip_ = buttons->add("Skip", "skipButton");
  continue_ = buttons->add("Continue", "continueButton");
  buttons->set_default(continue_);
  // The step is the connection's context, so this lambda, which uses its members, is not called
  // after the step is destroyed.
  connect(skip_, &QPushButton::clicked, this, [this] { onboarding_.skip(); });
  connect(continue_, &QPushButton::clicked, this, [this] { onboarding_.next(); });
  layout->addWidget(buttons);

  for (const auto signal :
       {&models::CastController::tvs_changed, &models::CastController::network_access_changed}) {
    connect(&cast_, signal, this, &FindTvStep::refresh);
  }
  // The choice and both waits can change what search() or chosen_tv() answers without the list
  // changing, so they need a refresh of their own.
  for (const auto signal :
       {&models::OnboardingModel::clicked_id_changed, &models::OnboardingModel::waited_for_access_changed,
        &models::OnboardingModel::waited_for_tvs_changed}) {
    connect(&onboarding_, signal, this, &FindTvStep::refresh);
  }
  // Shows the current state at once, as televisions may have been found before this step was
  // built.
  refresh();
}

void FindTvStep::refresh() {
  const auto chosen = onboarding_.chosen_tv();
  const auto& tvs = cast_.tvs();
  // Hands the picker the list together with the chosen id, or nullopt when nothing is chosen.
  picker_->show_tvs(tvs, chosen ? std::optional(chosen->id()) : std::nullopt);
  // Depends on the list and not on the search state, so the picker can stand above a status
  // section.
  picker_->setVisible(!tvs.empty());
  const Search search = onboarding_.search();
  // Each section compares against a different value of one search state, so at most one of the
  // three is visible; any other value hides them all.
  looking_->setVisible(search == Search::looking);
  blocked_->setVisible(search == Search::blocked);
  nothing_found_->setVisible(search == Search::nothing_found);
  // Continue needs a chosen television, while Skip stays usable without one.
  continue_->setEnabled(chosen.has_value());
}

void FindTvStep::picked(const std::string& tv_id) {
  // Finds the television in the current list by its id. If it has gone since the picker was drawn,
  // the pick is ignored.
  for (const models::TV& tv : cast_.tvs()) {
    if (tv.id() == tv_id) {
      onboarding_.click(tv);
      // Stops right after the click is passed on: its signals may already have run refresh, and
      // the loop has nothing more to look for.
      return;
    }
  }
}

}  // namespace kirova::app::onboarding
