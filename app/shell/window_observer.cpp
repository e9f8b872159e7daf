// The observer is an event filter on the window: activation for `key`; show, hide, state changes and
// close for `on_screen`; the window's destruction reports false once.
#include "shell/window_observer.h"

#include <QEvent>
#include <QTimer>

namespace kirova::app::shell {

// Turns a window's events into one Boolean and hands it to on_change_ when it differs from the
// last one reported. The event filter and the destroyed signal both end in evaluate(), which reads
// the window unless it is given a value. Most reads wait for the next event-loop turn, because the
// filter runs before the window has handled the event. A null window reports false inside the
// constructor, and on_window is not called.
WindowObserver::WindowObserver(QWidget* window, Signal signal, std::function<void(QWidget*)> on_window,
                               std::function<void(bool)> on_change)
    : window_(window), signal_(signal), on_change_(std::move(on_change)) {
  if (!window_) {
    evaluate(false);
    return;
  }
  if (on_window) on_window(window_);
  window_->installEventFilter(this);
  connect(window_, &QObject::destroyed, this, [this] { evaluate(false); });
  QTimer::singleShot(0, this, [this] { evaluate(); });
}

WindowObserver::~WindowObserver() {
  if (window_) window_->removeEventFilter(this);
}

bool WindowObserver::read() const {
  if (!window_) return false;
  if (signal_ == Signal::key) return window_->isActiveWindow();
  return window_->isVisible() && !window_->isMinimized();
}

void WindowObserver::evaluate(std::optional<bool> given) {
  const bool value = given ? *given : read();
  // An empty last_ equals neither true nor false, so the first value always passes. It is stored
  // before the callback, so a nested call with the same value stops here.
  if (last_ == value) return;
  last_ = value;
  if (on_change_) on_change_(value);
}

bool WindowObserver::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (signal_ == Signal::key) QTimer::singleShot(0, this, [this] { evaluate(); });
      break;
    case QEvent::Close:
      // The window is still visible at this point, so a read would give true.
      if (signal_ == Signal::on_screen) evaluate(false);
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      if (signal_ == Signal::on_screen) QTimer::singleShot(0, this, [this] { evaluate(); });
      break;
    default:
      break;
  }
  return false;
}

QPointer<QWidget>& settings_window() {
  static QPointer<QWidget> window;
  return window;
}

void bring_settings_window_to_front() {
  QWidget* window = settings_window();
  if (!window) return;
  window->show();
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->raise();
  window->activateWindow();
}

}  // namespace kirova::app::shell
