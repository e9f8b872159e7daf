// The tray icon: a television outline, filled while the active television is casting; a click opens the
// menu window, the context menu holds "Quit Lumetra".
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "models/cast_controller.h"

namespace kirova::app::shell {

// "tv.fill" while the active television's state is casting, else "tv".
const char* tray_icon_name(const models::CastController& cast);
// The icon theme's names for the two looks ("lumetra-tv-symbolic", "lumetra-tv-casting-symbolic"), so
// a theme can draw the icon in the panel's own style.
QString themed_tray_icon_name(const char* name);
// The icon theme's icon when the theme has both looks (one alone would make the two look unalike), else
// our own drawing: the outline in the palette's text colour with an edge of its window colour, so it
// reads on a light panel and a dark one whichever the palette matches.
QIcon tray_icon(const char* name, const QPalette& palette);

class TrayIcon final : public QObject {
  Q_OBJECT
 public:
  TrayIcon(models::CastController& cast, std::function<void()> open_menu, std::function<void()> quit,
           QObject* parent = nullptr);

  const char* icon_name() const { return shown_; }
  QSystemTrayIcon& icon() { return icon_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  models::CastController& cast_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  const char* shown_ = nullptr;
};

}  // namespace kirova::app::shell
