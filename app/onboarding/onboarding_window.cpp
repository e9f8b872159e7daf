// The window and the one process-wide reference to it while it is open.
#include "app/onboarding/onboarding_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace kirova::app::onboarding {

namespace {

// Set while the window is open; cleared as it closes, so that the next call makes a new one.
QPointer<OnboardingWindow> open_window;

}  // namespace

OnboardingWindow::OnboardingWindow(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                                   models::CastController& cast, MenuPlace place)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      onboarding_(&onboarding) {
  setObjectName("onboardingWindow");
  setWindowTitle("Welcome to " + app_name());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  view_ = new OnboardingView(onboarding, settings, cast, place, this);
  layout->addWidget(view_);
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // A second end (after the last step's own) does nothing.
  if (onboarding_) onboarding_->end();
  if (open_window == this) open_window = nullptr;
  deleteLater();
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
  // Whatever has the focus, Return presses the step's default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QPushButton* button = view_->default_button();
    if (button->isVisible() && button->isEnabled()) button->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OnboardingWindow::mousePressEvent(QMouseEvent* event) {
  // A press that no control took drags the window by its background.
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

OnboardingWindow* show_onboarding_window(models::OnboardingModel& onboarding, models::SettingsModel& settings,
                                         models::CastController& cast, MenuPlace place) {
  if (open_window) {
    open_window->show();
    open_window->raise();
    open_window->activateWindow();
    return open_window;
  }
  auto* window = new OnboardingWindow(onboarding, settings, cast, place);
  onboarding.set_close([window = QPointer(window)] {
    if (window) window->close();
  });
  open_window = window;
  window->adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

OnboardingWindow* onboarding_window() { return open_window; }

}  // namespace kirova::app::onboarding
