// The first-run window's texts that name the application or the desktop: written for Linux, where no
// settings pane grants network access and the menu lives in the system tray, or in a window of its own.
#pragma once

#include <QString>
#include <string>

#include "models/faces.h"

namespace kirova::app::onboarding {

// Where the menu window opens from: the tray icon, or (with no tray on the desktop) the program started
// again.
enum class MenuPlace { tray, window };

QString app_name();
QString welcome_text(MenuPlace place);
QString find_tv_subtitle();
// What the blocked search says; the application's name twice.
QString local_network_denied_text();
QString nothing_found_text();
QString incoming_connections_text();
QString menu_place_text(MenuPlace place);
// The line under a face's name: fixed for the two faces that come with the application.
QString face_caption(const models::Face& face);

}  // namespace kirova::app::onboarding
