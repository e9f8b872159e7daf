// The polling loop.
#include "app/hosts/status_polling.h"

namespace kirova::app::hosts {

QCoro::Task<> poll_host_status(QPointer<models::AgentsModel> agents, std::shared_ptr<models::Clock> clock,
                               models::CancelToken token) {
  while (!token.cancelled() && agents) {
    co_await agents->refresh_status();
    if (token.cancelled()) co_return;
    // A sleep cut short by the token ends the loop at the check above; nothing else interrupts it.
    co_await clock->sleep(kStatusInterval, token);
  }
}

}  // namespace kirova::app::hosts
