// The plain menu window: the televisions as buttons that start or stop a cast, and the quit button. It
// refreshes from the cast controller's signals.
#include "shell/menu_seam.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/connections/face_server.h"
#include "shell/app_model.h"

namespace kirova::app::shell {
namespace {

// The task holds a guarded pointer and its own copy of the television, so a controller destroyed
// before the task begins turns the click into nothing.
QCoro::Task<> toggle(QPointer<models::CastController> cast, models::TV tv) {
  if (cast) co_await cast->toggle(tv);
}

class PlainMenuWindow final : public QWidget {
 public:
  PlainMenuWindow(AppModel& model, std::function<void()> quit) : model_(model) {
    setWindowTitle(QString::fromStdString(models::connections::AppIdentity::name()));
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    layout->addWidget(status_);
    // The television buttons have a layout of their own, so `refresh` can empty it without
    // touching the status label or the quit button.
    list_ = new QVBoxLayout();
    layout->addLayout(list_);
    // The label reads the window title, so the title must be set before this.
    auto* quit_button = new QPushButton(QStringLiteral("Quit ") + windowTitle(), this);
    layout->addWidget(quit_button);
    connect(quit_button, &QPushButton::clicked, this, [quit] { quit(); });
    auto& cast = model_.cast();
    connect(&cast, &models::CastController::tvs_changed, this, [this] { refresh(); });
    connect(&cast, &models::CastController::active_state_changed, this, [this] { refresh(); });
    connect(&cast, &models::CastController::is_searching_changed, this, [this] { refresh(); });
    // The signals report only later changes; this call shows what the controller already knows.
    refresh();
  }

 private:
  void refresh() {
    auto& cast = model_.cast();
    // `takeAt` gives null once the layout is empty, which ends the loop. It only detaches the
    // item: the button is still a child of the window, so it is deleted separately.
    while (auto* item = list_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& tv : cast.tvs()) {
      const auto state = cast.state(tv);
      QString text = QString::fromStdString(tv.name);
      if (state == models::CastState::casting()) text += QStringLiteral(" \u2014 Showing dashboard");
      if (state == models::CastState::connecting()) text += QStringLiteral(" \u2014 Connecting\u2026");
      auto* button = new QPushButton(text, this);
      QPointer<models::CastController> held(&cast);
      // `tv` is captured by value, because the loop's reference ends long before a click.
      connect(button, &QPushButton::clicked, this,
              [held, tv] { models::spawn([held, tv] { return toggle(held, tv); }); });
      list_->addWidget(button);
    }
    // The search shows only while the list is empty; with one television found, the label says
    // "TVs" even if the search goes on.
    status_->setText(cast.tvs().empty() ? (cast.is_searching() ? QStringLiteral("Looking for TVs\u2026")
                                                               : QStringLiteral("No TVs found"))
                                        : QStringLiteral("TVs"));
  }

  AppModel& model_;
  QLabel* status_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};

}  // namespace

QWidget* make_plain_menu_window(AppModel& model, std::function<void()> quit) {
  // The window has no parent, so the caller owns it.
  return new PlainMenuWindow(model, std::move(quit));
}

MenuWindowFactory& menu_window_factory() {
  // Returned by reference, so assigning to the result changes the factory for every later call.
  static MenuWindowFactory factory = make_plain_menu_window;
  return factory;
}

}  // namespace kirova::app::shell
