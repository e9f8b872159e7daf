// Changing launch at login and reading its status back, whatever the change's outcome.
#include "models/facedata/login.h"

#include "models/observed.h"

namespace kirova::models {

base::Result<void> UnavailableLoginItem::set(bool enabled) {
  if (!enabled) return {};
  return base::fail(base::Error(reason_).context("Lumetra can't start at login"));
}

LaunchAtLogin::LaunchAtLogin(std::shared_ptr<LoginItem> item, QObject* parent)
    : QObject(parent),
      status_(LoginItemStatus::disabled),
      item_(item ? std::move(item)
                 : std::make_shared<UnavailableLoginItem>(base::Error("no login item was given"))) {
  status_ = item_->status();
}

void LaunchAtLogin::set_launches_at_login(bool enabled) {
  auto changed = item_->set(enabled);
  assign(this, error_, changed ? std::nullopt : std::optional(changed.error().to_string()),
         &LaunchAtLogin::error_changed);
  refresh_status();
}

void LaunchAtLogin::refresh_status() {
  assign(this, status_, item_->status(), &LaunchAtLogin::status_changed);
}

}  // namespace kirova::models
