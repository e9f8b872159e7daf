// The clipboard is cleared before the text goes on it, so no older form of it lingers there.
#include "app/ui/copy_button.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>

namespace kirova::app::ui {
namespace {

const QString copied_text = QStringLiteral("Copied");

}  // namespace

CopyButton::CopyButton(const QString& title, std::function<QString()> text,
                       std::shared_ptr<models::Clock> clock, QWidget* parent)
    : QPushButton(title, parent), title_(title), text_(std::move(text)), clock_(std::move(clock)) {
  setAutoDefault(false);
  // Wide enough for either word, so the row doesn't shift while it says "Copied".
  setText(copied_text);
  const int copied_width = sizeHint().width();
  setText(title_);
  setMinimumWidth(std::max(copied_width, sizeHint().width()));
  connect(this, &QPushButton::clicked, this, &CopyButton::copy);
}

CopyButton::~CopyButton() { moment_.cancel(); }

void CopyButton::copy() {
  const QString value = text_();
  if (value.isEmpty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(value);
  moment_.cancel();
  moment_ = models::CancelToken();
  setText(copied_text);
  models::spawn([button = QPointer<CopyButton>(this), clock = clock_, token = moment_] {
    return restore(button, clock, token);
  });
}

QCoro::Task<> CopyButton::restore(QPointer<CopyButton> button, std::shared_ptr<models::Clock> clock,
                                  models::CancelToken token) {
  const bool ran_out = co_await clock->sleep(copied_for, token);
  if (!ran_out || token.cancelled() || !button) co_return;
  button->setText(button->title_);
}

}  // namespace kirova::app::ui
