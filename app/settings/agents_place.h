// Where the coding-agents and remote-hosts sections go in the settings form; the form shows the place
// only while the face "agents" is selected.
#pragma once

#include <QVBoxLayout>

#include "models/settings_model/settings_model.h"

namespace kirova::app::settings {

// Adds the sections, made from the settings model (its `agents`), to `place`.
void add_agents_sections(QVBoxLayout* place, models::SettingsModel& settings);

}  // namespace kirova::app::settings
