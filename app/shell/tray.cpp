// The two icons are drawn from SVG text kept here, so the tray needs no resource files.
#include "shell/tray.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "models/connections/face_server.h"

namespace kirova::app::shell {
namespace {

constexpr const char* tv_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<rect x="3" y="6" width="26" height="17" rx="2.5" fill="none" stroke="#e8e8ea" stroke-width="2.2"/>)"
    R"(<path d="M11 27h10" stroke="#e8e8ea" stroke-width="2.2" stroke-linecap="round"/></svg>)";
constexpr const char* tv_fill_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<rect x="3" y="6" width="26" height="17" rx="2.5" fill="#e8e8ea" stroke="#e8e8ea" stroke-width="2.2"/>)"
    R"(<path d="M11 27h10" stroke="#e8e8ea" stroke-width="2.2" stroke-linecap="round"/></svg>)";

}  // namespace

const char* tray_icon_name(const models::CastController& cast) {
  const auto& tv = cast.active_tv();
  if (!tv) return "tv";
  return cast.state(*tv) == models::CastState::casting() ? "tv.fill" : "tv";
}

QIcon tray_icon(const char* name) {
  QSvgRenderer renderer(QByteArray(std::string_view(name) == "tv.fill" ? tv_fill_svg : tv_svg));
  QIcon icon;
  for (int size : {16, 22, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

TrayIcon::TrayIcon(models::CastController& cast, std::function<void()> open_menu, std::function<void()> quit,
                   QObject* parent)
    : QObject(parent), cast_(cast) {
  const auto name = QString::fromStdString(models::connections::AppIdentity::name());
  icon_.setToolTip(name);
  menu_.addAction(QStringLiteral("Open ") + name, [open_menu] { open_menu(); });
  menu_.addAction(QStringLiteral("Quit ") + name, [quit] { quit(); });
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, [open_menu](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) open_menu();
  });
  connect(&cast_, &models::CastController::active_tv_changed, this, &TrayIcon::follow);
  connect(&cast_, &models::CastController::active_state_changed, this, &TrayIcon::follow);
  follow();
  icon_.show();
}

void TrayIcon::follow() {
  const char* name = tray_icon_name(cast_);
  if (shown_ == name) return;
  shown_ = name;
  icon_.setIcon(tray_icon(name));
}

}  // namespace kirova::app::shell
