// LiveStatus: copies under the lock and the one writer of tv_error.
#include "engine/state/live_status.h"

namespace kirova::engine {

LiveStatus::LiveStatus(CastStatus first) : status_(std::move(first)) {}

LiveStatus::Locked LiveStatus::lock() { return Locked(mutex_, status_); }

CastStatus LiveStatus::copy() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void LiveStatus::Locked::set_tv_error(std::optional<std::string> message) {
  status_.tv_error = message ? std::optional<std::string>("tv: " + *message) : std::nullopt;
  status_.last_error = status_.tv_error ? status_.tv_error : status_.face_error;
}

}  // namespace kirova::engine
