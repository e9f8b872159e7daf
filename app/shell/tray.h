// The tray icon: a television outline, filled while the active television is casting; a click opens the
// menu window, the context menu holds "Quit Lumetra".
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "models/cast_controller.h"

namespace kirova::app::shell {

// "tv.fill" while the active television's state is casting, else "tv".
const char* tray_icon_name(const models::CastController& cast);
// Our own drawing of the icon of that name, from its SVG.
QIcon tray_icon(const char* name);

class TrayIcon final : public QObject {
  Q_OBJECT
 public:
  TrayIcon(models::CastController& cast, std::function<void()> open_menu, std::function<void()> quit,
           QObject* parent = nullptr);

  const char* icon_name() const { return shown_; }
  QSystemTrayIcon& icon() { return icon_; }

 private:
  void follow();

  models::CastController& cast_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  const char* shown_ = nullptr;
};

}  // namespace kirova::app::shell
