// Which buttons the host editor offers after "Cancel" for the editor's step and the check's outcome, what
// each runs, and which one answers the Return key.
#pragma once

#include <QString>
#include <optional>

#include "models/agents/host_editor.h"

namespace kirova::app::hosts {

struct StepButton {
  enum class Action { submit, save_anyway, set_up_key_login };
  QString title;
  Action action = Action::submit;
  bool enabled = true;
  bool operator==(const StepButton&) const = default;
};

struct StepButtons {
  StepButton save;                      // always shown
  std::optional<StepButton> follow_up;  // "Set Up Login" or "Try Again"
  // The follow-up answers Return when there is one, else the save button does.
  bool follow_up_is_default() const { return follow_up.has_value(); }
  bool operator==(const StepButtons&) const = default;
};

// `editing_host`: a stored host is being edited ("Save"), not added ("Add Host").
StepButtons step_buttons(const models::HostEditor::Step& step, bool editing_host, bool password_empty);

}  // namespace kirova::app::hosts
