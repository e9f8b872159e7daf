// The launch sequence, run once when the main loop has started, and the idle test the updater asks
// before a quiet install.
#pragma once

#include <functional>

#include "shell/app_model.h"

namespace kirova::app::shell {

// Under a test host nothing is started and no window opens; `shared` gives the model only past that.
void launch(const std::function<AppModel&()>& shared);
// No active television, no menu window open, no settings window visible, no onboarding window.
bool is_idle(AppModel& model);

}  // namespace kirova::app::shell
