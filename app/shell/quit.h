// The quit path: the face tools server stops at once, then the application leaves when the cast has
// stopped or after 3 s, whichever comes first, answering each request exactly once.
#pragma once

#include <functional>
#include <memory>

#include "core/generated.h"
#include "models/async.h"
#include "models/cast_controller.h"

namespace kirova::app::shell {

inline constexpr models::Duration quit_grace = std::chrono::seconds(3);

// One request: `leave` runs once, on the main loop, when the first of the two waits ends.
void request_quit(core::McpServerProtocol* server, models::CastController& cast,
                  std::shared_ptr<models::Clock> clock, std::function<void()> leave);

}  // namespace kirova::app::shell
