// Launch at login as the models see it: the platform's switch behind an interface, and the state the
// settings window shows (the status last read and the error of the last failed change).
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace kirova::models {

// `requires_approval`: registered, but the user still has to allow it (not a state every platform has).
enum class LoginItemStatus { enabled, disabled, requires_approval };

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual LoginItemStatus status() const = 0;
  // Turns launch at login on or off; fails when the platform refuses.
  virtual base::Result<void> set(bool enabled) = 0;
};

// Where no login item can be had (the program's own path can't be read): always off, and turning it on
// fails with the reason.
class UnavailableLoginItem final : public LoginItem {
 public:
  explicit UnavailableLoginItem(base::Error reason) : reason_(std::move(reason)) {}
  LoginItemStatus status() const override { return LoginItemStatus::disabled; }
  base::Result<void> set(bool enabled) override;

 private:
  base::Error reason_;
};

// Mirrors the login item (an absent one counts as unavailable): read once at construction, again on request
// and after every change; never polled.
class LaunchAtLogin final : public QObject {
  Q_OBJECT

 public:
  explicit LaunchAtLogin(std::shared_ptr<LoginItem> item, QObject* parent = nullptr);

  LoginItemStatus status() const { return status_; }
  const std::optional<std::string>& error() const { return error_; }
  // Also true while the user's approval is pending.
  bool launches_at_login() const { return status_ != LoginItemStatus::disabled; }

  // Asks for the change, keeps its error (none after a success) and reads the status back.
  void set_launches_at_login(bool enabled);
  void refresh_status();

 signals:
  void status_changed();
  void error_changed();

 private:
  LoginItemStatus status_;
  std::optional<std::string> error_;
  std::shared_ptr<LoginItem> item_;
};

}  // namespace kirova::models
