// Starting the updater and keeping the automatic-installs switch and the updater's setting in step; a
// switch turned off drops a quiet install that waits.
#include "updates/updates.h"

#include <string_view>

namespace kirova::app {
namespace {

// Trimmed of spaces and tabs only, as the build information is written by hand.
std::string_view trimmed(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool carries_update_feed(const BuildInfo& build) {
  return !trimmed(build.feed_url).empty() && !trimmed(build.public_key).empty();
}

Updates::Updates(BuildInfo bundle, MakeUpdater make_updater, std::shared_ptr<models::Clock> clock,
                 QObject* parent)
    : QObject(parent),
      bundle_(std::move(bundle)),
      make_updater_(std::move(make_updater)),
      clock_(std::move(clock)) {}

Updates::~Updates() {
  quiet_.reset();
  controller_.reset();
}

void Updates::start(std::function<bool()> is_idle) {
  if (controller_) return;
  BuildInfo configured = bundle_;
  configured.feed_url = trimmed(bundle_.feed_url);
  configured.public_key = trimmed(bundle_.public_key);
  if (configured.feed_url.empty() || configured.public_key.empty()) return;
  quiet_ = std::make_unique<models::QuietUpdates>(std::move(is_idle), clock_);
  controller_ = make_updater_(configured);
  controller_->start(this);
  if (!controller_->installs_here()) return;
  set_installs_automatically(controller_->automatically_installs());
  if (!is_available_) {
    is_available_ = true;
    emit is_available_changed();
  }
}

void Updates::set_installs_automatically(bool value) {
  if (value == installs_automatically_) return;
  installs_automatically_ = value;
  emit installs_automatically_changed();
  if (controller_) controller_->set_automatically_installs(value);
  if (!value && quiet_) quiet_->cancel();
}

void Updates::refresh_installs_automatically() {
  if (controller_) set_installs_automatically(controller_->automatically_installs());
}

bool Updates::install_instead_of_at_quit(const UpdateItem& item, std::function<void()> install_now) {
  if (!quiet_) return false;
  if (!installs_automatically_ || item.critical) return false;
  quiet_->install_when_idle(std::move(install_now));
  return true;
}

}  // namespace kirova::app
