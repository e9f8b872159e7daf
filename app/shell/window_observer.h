// One Boolean fact about a window, reported each time it changes: whether the window is the active (key)
// window, or whether it is on screen. Qt knows nothing of occlusion, so on screen means shown and not
// minimised.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace kirova::app::shell {

class WindowObserver final : public QObject {
 public:
  enum class Signal { key, on_screen };

  // Watches `window` for the observer's life; `on_window` runs at once, `on_change` first on the next loop
  // turn (the first value is always reported) and later only on a change.
  WindowObserver(QWidget* window, Signal signal, std::function<void(QWidget*)> on_window,
                 std::function<void(bool)> on_change);
  ~WindowObserver() override;

  // Evaluates now; with a value, reports that one instead of reading the window.
  void evaluate(std::optional<bool> given = std::nullopt);
  std::optional<bool> last() const { return last_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool read() const;

  QPointer<QWidget> window_;
  Signal signal_;
  std::function<void(bool)> on_change_;
  std::optional<bool> last_;
};

// The settings window, once it has been shown; absent again when it is gone.
QPointer<QWidget>& settings_window();
// Shows and raises the settings window when there is one.
void bring_settings_window_to_front();

}  // namespace kirova::app::shell
