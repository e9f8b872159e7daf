// The menu window as the composition root sees it: a frameless popup under the tray icon (or the pointer)
// that closes when it loses focus, and whose key state tells the cast controller the menu is open.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "models/cast_controller.h"

class QWidget;

namespace kirova::app::menu {

class MenuContent;

// Where the popup's top-left corner goes: centred under a tray icon in the screen's upper half, above
// one in its lower half, else at the pointer; always kept on `screen`.
QPoint menu_position(QSize window, std::optional<QRect> icon, QPoint pointer, QRect screen);

class MenuWindow {
 public:
  MenuWindow(models::CastController& cast, std::function<void()> open_settings, std::function<void()> quit);
  ~MenuWindow();
  MenuWindow(const MenuWindow&) = delete;
  MenuWindow& operator=(const MenuWindow&) = delete;

  // Opens the popup by the tray icon's geometry (empty or absent: by the pointer) and makes it key.
  void open(std::optional<QRect> tray_icon);
  void close();
  // Opens a closed popup, closes an open one: the tray icon's click.
  void toggle(std::optional<QRect> tray_icon);
  bool is_open() const;

  QWidget* window() const;
  MenuContent* content() const { return content_; }

 private:
  std::unique_ptr<QWidget> window_;
  MenuContent* content_;
};

}  // namespace kirova::app::menu
