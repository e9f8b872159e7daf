// The drawn icons come from SVG text kept here, so the tray needs no resource files; each is drawn twice
// over, first wide in the edge colour, then in the ink.
#include "shell/tray.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "models/connections/face_server.h"

namespace kirova::app::shell {
namespace {

// Maps the cast controller's state to one of two look names, "tv" and "tv.fill", turns that name
// into a theme icon or a drawn one, and shows it in the system tray. The controller's two signals
// and the application's palette and theme events all lead to follow(), which asks for the name
// again and sets an icon only when the name differs from the one last shown. Here the look is told
// by its text, not by its pointer.
bool is_casting_look(const char* name) { return std::string_view(name) == "tv.fill"; }

// The screen's rectangle and the stand, filled or not, every stroke `width` wide.
QString tv_shapes(bool filled, const QString& colour, double width) {
  const QString stroke = QStringLiteral(R"(stroke="%1" stroke-width="%2")").arg(colour).arg(width);
  return QStringLiteral(R"(<rect x="3" y="6" width="26" height="17" rx="2.5" fill="%1" %2/>)")
             .arg(filled ? colour : QStringLiteral("none"), stroke) +
         QStringLiteral(R"(<path d="M11 27h10" stroke-linecap="round" fill="none" %1/>)").arg(stroke);
}

QByteArray tv_svg(bool filled, const QColor& ink, const QColor& edge) {
  constexpr double line = 2.2;
  constexpr double rim = 1.4;  // the edge's width on each side of a line
  // The edge stroke is 2.2 + 2 * 1.4 = 5.0 units wide, so 1.4 shows on each side of the 2.2 ink
  // line. Later SVG elements paint over earlier ones, so the edge must come first or it would
  // cover the ink.
  const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)") +
                      tv_shapes(filled, edge.name(), line + 2 * rim) + tv_shapes(filled, ink.name(), line) +
                      QStringLiteral("</svg>");
  return svg.toUtf8();
}

QIcon drawn_icon(bool filled, const QPalette& palette) {
  QSvgRenderer renderer(tv_svg(filled, palette.color(QPalette::WindowText), palette.color(QPalette::Window)));
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

const char* tray_icon_name(const models::CastController& cast) {
  const auto& tv = cast.active_tv();
  if (!tv) return "tv";
  return cast.state(*tv) == models::CastState::casting() ? "tv.fill" : "tv";
}

QString themed_tray_icon_name(const char* name) {
  const auto slug = QString::fromStdString(
      models::connections::AppIdentity::slug(models::connections::AppIdentity::name()));
  return slug + (is_casting_look(name) ? "-tv-casting-symbolic" : "-tv-symbolic");
}

QIcon tray_icon(const char* name, const QPalette& palette) {
  if (QIcon::hasThemeIcon(themed_tray_icon_name("tv")) &&
      QIcon::hasThemeIcon(themed_tray_icon_name("tv.fill")))
    return QIcon::fromTheme(themed_tray_icon_name(name));
  return drawn_icon(is_casting_look(name), palette);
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
  // A new desktop palette or icon theme draws the icon again.
  qApp->installEventFilter(this);
  // shown_ is still null here, so this first call always sets an icon, and it does so before
  // show() puts it in the tray.
  follow();
  icon_.show();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application sees the events of its other objects too, hence the check of
  // `watched`.
  if (watched == qApp &&
      (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
    // Forgetting the shown name gets follow() past its early return; the look may be unchanged
    // while its colours or theme are not.
    shown_ = nullptr;
    follow();
  }
  return QObject::eventFilter(watched, event);
}

void TrayIcon::follow() {
  const char* name = tray_icon_name(cast_);
  // Compares addresses, which is enough for string literals: equal text at two addresses would
  // only set the same icon once more.
  if (shown_ == name) return;
  shown_ = name;
  icon_.setIcon(tray_icon(name, QGuiApplication::palette()));
}

}  // namespace kirova::app::shell
