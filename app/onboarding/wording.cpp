// The texts, with this computer and its firewall where the desktop differs.
#include "app/onboarding/wording.h"

#include "models/connections/face_server.h"

namespace kirova::app::onboarding {

// Builds the onboarding texts from the application's name, the menu's place and, for captions, a
// face's id. The sentences that name the application get it from app_name(), which asks
// AppIdentity on every call. Only the texts that say where the menu is found take a MenuPlace. The
// tests compare several of these sentences word for word, so a change here needs the same change
// there.
QString app_name() { return QString::fromStdString(models::connections::AppIdentity::name()); }

QString welcome_text(MenuPlace place) {
  const QString where =
      place == MenuPlace::tray ? "It lives in the system tray." : "It keeps running in the background.";
  return "A live dashboard on your TV: your coding agents, or your day at a glance. " + where;
}

QString find_tv_subtitle() { return app_name() + " looks for TVs on your network."; }

QString local_network_denied_text() {
  return app_name() + " can't look for TVs. Allow " + app_name() +
         " through this computer's firewall: UDP port 1900 and its stream port.";
}

QString nothing_found_text() {
  return "No TVs found yet. Check that the TV is on and on the same network as this computer.";
}

QString incoming_connections_text() {
  return "If a firewall is on, allow incoming connections to " + app_name() +
         ": the TV fetches the picture from this computer.";
}

QString menu_place_text(MenuPlace place) {
  if (place == MenuPlace::tray) {
    return app_name() + " is in the system tray. Click the TV icon there to stop or switch TVs.";
  }
  return app_name() +
         " keeps running in the background. Start it again to open its menu and stop or switch TVs.";
}

QString face_caption(const models::Face& face) {
  // The ids are matched exactly; any other id shows the face's own description, and an empty
  // description gives an empty caption.
  if (face.id == "agents") return "Your coding agents";
  if (face.id == "home") return "Calendar, weather and reminders";
  return QString::fromStdString(face.description);
}

}  // namespace kirova::app::onboarding
