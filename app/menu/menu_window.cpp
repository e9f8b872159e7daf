// The popup that holds the menu content: its place on screen, and its focus feeding `menu_is_open`.
#include "app/menu/menu_window.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "app/menu/menu_content.h"

namespace kirova::app::menu {

namespace {

// The popup's own window: while it is the active window the menu is open; losing it closes the popup.
class Popup final : public QWidget {
 public:
  explicit Popup(models::CastController& cast)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), cast_(&cast) {
    setObjectName("menuWindow");
    // MenuWindow owns the popup through a unique_ptr, so closing must not delete it too.
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowActivate:
        if (cast_) cast_->set_menu_is_open(true);
        break;
      case QEvent::WindowDeactivate:
        if (cast_) cast_->set_menu_is_open(false);
        hide();
        break;
      case QEvent::Hide:
        // Escape and MenuWindow::close() hide the popup without a deactivation first, so the flag
        // is cleared here as well. After a deactivation this only repeats false.
        if (cast_) cast_->set_menu_is_open(false);
        break;
      default:
        break;
    }
    // The switch only listens in; QWidget still has to handle the event, and key presses reach
    // keyPressEvent through it.
    return QWidget::event(event);
  }

  // Escape closes it, as it closes any menu.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      hide();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  QPointer<models::CastController> cast_;
};

}  // namespace

QPoint menu_position(QSize window, std::optional<QRect> icon, QPoint pointer, QRect screen) {
  QPoint at;
  if (icon && icon->isValid() && !icon->isEmpty()) {
    const int x = icon->x() + icon->width() / 2 - window.width() / 2;
    const bool upper = icon->y() + icon->height() / 2 < screen.y() + screen.height() / 2;
    // QRect::bottom() is y + height - 1, so the 1 gives the first free line: an icon at y 0, 24
    // high, puts the popup at 24.
    at = {x, upper ? icon->bottom() + 1 : icon->top() - window.height()};
  } else {
    at = {pointer.x() - window.width() / 2, pointer.y()};
    if (at.y() + window.height() > screen.bottom() + 1) at.setY(pointer.y() - window.height());
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; a window wider than the screen then starts at its left edge.
  at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - window.width())));
  at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - window.height())));
  return at;
}

MenuWindow::MenuWindow(models::CastController& cast, std::function<void()> open_settings,
                       std::function<void()> quit)
    : window_(std::make_unique<Popup>(cast)) {
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The popup is the content's parent and deletes it; content_ only points to it.
  content_ = new MenuContent(cast, std::move(open_settings), std::move(quit), window_.get());
  layout->addWidget(content_);
}

// Defined here because unique_ptr needs the complete QWidget to delete it, and the header only
// declares the class.
MenuWindow::~MenuWindow() = default;

void MenuWindow::open(std::optional<QRect> tray_icon) {
  // The position depends on the size, so the layout's current size must be applied before
  // window_->size() is read.
  window_->adjustSize();
  const QPoint pointer = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(tray_icon ? tray_icon->center() : pointer);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
  window_->move(menu_position(window_->size(), tray_icon, pointer, area));
  window_->show();
  window_->raise();
  // Activation is what brings the WindowActivate event, and with it menu_is_open; showing alone
  // doesn't set it.
  window_->activateWindow();
}

void MenuWindow::close() { window_->hide(); }

void MenuWindow::toggle(std::optional<QRect> tray_icon) {
  if (is_open()) {
    close();
  } else {
    open(tray_icon);
  }
}

bool MenuWindow::is_open() const { return window_->isVisible(); }

QWidget* MenuWindow::window() const { return window_.get(); }

}  // namespace kirova::app::menu
