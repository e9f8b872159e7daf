// When the application counts as idle, so that a downloaded update may be installed quietly: no television
// is active, the menu window is closed, the settings window is hidden and no first-run window is open.
#pragma once

#include <QPointer>
#include <functional>

#include "models/cast_controller.h"

namespace kirova::app {

// Reads its inputs each time it is called, on the main thread. A cast controller that is gone has no
// active television.
std::function<bool()> idle_test(QPointer<models::CastController> cast, std::function<bool()> settings_visible,
                                std::function<bool()> onboarding_open);

}  // namespace kirova::app
