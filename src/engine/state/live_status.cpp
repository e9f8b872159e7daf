// LiveStatus: the one writer of tv_error.
#include "engine/state/live_status.h"

namespace kirova::engine {

void LiveStatus::Locked::set_tv_error(std::optional<std::string> message) {
  CastStatus& status = **this;
  status.tv_error = message ? std::optional<std::string>("tv: " + *message) : std::nullopt;
  status.last_error = status.tv_error ? status.tv_error : status.face_error;
}

}  // namespace kirova::engine
