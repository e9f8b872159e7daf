// The host editor's button table.
#include "app/hosts/step_buttons.h"

namespace kirova::app::hosts {

// Picks the buttons from the step first and, only once a check has finished, from its outcome.
// Whether a stored host is edited changes the titles, not the actions.
StepButtons step_buttons(const models::HostEditor::Step& step, bool editing_host, bool password_empty) {
  using Kind = models::HostEditor::Step::Kind;
  using Outcome = models::HostCheck::Outcome;
  using Action = StepButton::Action;
  const QString save = editing_host ? "Save" : "Add Host";
  const QString anyway = editing_host ? "Save Anyway" : "Add Anyway";
  if (step.kind != Kind::checked) {
    // Any other unchecked step keeps the button in place but disabled.
    return {StepButton{save, Action::submit, step.kind == Kind::editing}, std::nullopt};
  }
  switch (step.check.outcome) {
    case Outcome::connected:
      return {StepButton{save, Action::save_anyway}, std::nullopt};
    case Outcome::needs_key:
    case Outcome::wrong_password:
      // With an empty password the follow-up is disabled yet still present, so it stays the
      // default.
      return {StepButton{anyway, Action::save_anyway},
              StepButton{"Set Up Login", Action::set_up_key_login, !password_empty}};
    case Outcome::unreachable:
    case Outcome::host_key_changed:
    case Outcome::passwords_off:
      break;
  }
  return {StepButton{anyway, Action::save_anyway}, StepButton{"Try Again", Action::submit}};
}

}  // namespace kirova::app::hosts
