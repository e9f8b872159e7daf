// The launch sequence, run once when the main loop has started, and the idle test the updater asks
// before a quiet install.
#pragma once

#include "shell/app_model.h"

namespace kirova::app::shell {

void launch(AppModel& model);
// No active television, no menu window open, no settings window visible, no onboarding window.
bool is_idle(AppModel& model);

}  // namespace kirova::app::shell
