// A button that puts a text on the clipboard and says "Copied" for a moment, so a click that changes
// nothing on screen still shows that it worked.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>

#include "models/async.h"

namespace kirova::app::ui {

// How long the button says "Copied" before its title comes back.
inline constexpr std::chrono::milliseconds copied_for{1500};

class CopyButton final : public QPushButton {
  Q_OBJECT
 public:
  // `text` is read at each click; an empty answer copies nothing and shows nothing.
  CopyButton(const QString& title, std::function<QString()> text, std::shared_ptr<models::Clock> clock,
             QWidget* parent = nullptr);
  ~CopyButton() override;

 private:
  void copy();
  static QCoro::Task<> restore(QPointer<CopyButton> button, std::shared_ptr<models::Clock> clock,
                               models::CancelToken token);

  QString title_;
  std::function<QString()> text_;
  std::shared_ptr<models::Clock> clock_;
  // The moment of the last click; a new click starts a new moment.
  models::CancelToken moment_;
};

}  // namespace kirova::app::ui
