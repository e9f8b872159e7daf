// The one-time takeover of what the product kept under its former name: its settings, copied once, and
// its data folder, merged into ours. Runs before any model exists.
#pragma once

#include "shell/app_model.h"

namespace kirova::app::shell {

// Only under the shipped name: a copy running under another name takes nothing over.
void take_over_former_name(const ShellPlaces& places);

}  // namespace kirova::app::shell
