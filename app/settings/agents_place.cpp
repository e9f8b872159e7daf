// The agents and hosts sections are their own module's; they join the form here once it is merged.
#include "app/settings/agents_place.h"

namespace kirova::app::settings {

void add_agents_sections(QVBoxLayout*, models::SettingsModel&) {}

}  // namespace kirova::app::settings
