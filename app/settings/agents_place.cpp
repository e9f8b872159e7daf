// The agents and hosts sections are their own module's; the form only places them.
#include "app/settings/agents_place.h"

#include "app/hosts/agents_section.h"

namespace kirova::app::settings {

void add_agents_sections(QVBoxLayout* place, models::SettingsModel& settings) {
  for (QWidget* section : hosts::agents_settings(settings, settings.clock(), place->parentWidget()))
    place->addWidget(section);
}

}  // namespace kirova::app::settings
