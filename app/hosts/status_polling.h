// The hosts section's status polling: the hosts' statuses read at once and then every 2 seconds, until
// the section leaves the screen or the settings window is hidden.
#pragma once

#include <QPointer>
#include <chrono>
#include <memory>

#include "models/agents/agents_model.h"
#include "models/async.h"

namespace kirova::app::hosts {

inline constexpr std::chrono::seconds kStatusInterval{2};

// Ends at its next check once `token` is cancelled; a sleep under way is cut short.
QCoro::Task<> poll_host_status(QPointer<models::AgentsModel> agents, std::shared_ptr<models::Clock> clock,
                               models::CancelToken token);

}  // namespace kirova::app::hosts
