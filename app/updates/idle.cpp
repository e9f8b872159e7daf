// The idle test the launch hands to the update host.
#include "updates/idle.h"

namespace kirova::app {

std::function<bool()> idle_test(QPointer<models::CastController> cast, std::function<bool()> settings_visible,
                                std::function<bool()> onboarding_open) {
  return
      [cast, settings_visible = std::move(settings_visible), onboarding_open = std::move(onboarding_open)] {
        if (cast && (cast->active_tv() || cast->menu_is_open())) return false;
        return !settings_visible() && !onboarding_open();
      };
}

}  // namespace kirova::app
