// The quiet install's polling task: it holds the rule's state weakly, so dropping the rule ends it, and
// it takes the action out before running it, so an action runs at most once.
#include "models/updates/quiet_updates.h"

#include <utility>

namespace kirova::models {

QuietUpdates::QuietUpdates(std::function<bool()> is_idle, std::shared_ptr<Clock> clock)
    : state_(std::make_shared<State>()), clock_(std::move(clock)) {
  state_->is_idle = std::move(is_idle);
}

QuietUpdates::~QuietUpdates() { cancel(); }

void QuietUpdates::install_when_idle(std::function<void()> install, Duration every) {
  state_->install = std::move(install);
  state_->idle_looks = 0;
  if (state_->task) return;  // the running task picks the new action up at its next look
  CancelToken token;
  state_->task = token;
  spawn([weak = std::weak_ptr<State>(state_), token, clock = clock_, every] {
    return poll(weak, token, clock, every);
  });
}

void QuietUpdates::cancel() {
  state_->install = nullptr;
  state_->idle_looks = 0;
  if (state_->task) state_->task->cancel();
  state_->task.reset();
}

QCoro::Task<> QuietUpdates::poll(std::weak_ptr<State> weak, CancelToken token, std::shared_ptr<Clock> clock,
                                 Duration every) {
  while (true) {
    const bool ran_out = co_await clock->sleep(every, token);
    if (!ran_out) co_return;
    auto state = weak.lock();
    if (!state || token.cancelled() || !state->install) co_return;
    if (!state->is_idle()) {
      state->idle_looks = 0;
      continue;
    }
    if (++state->idle_looks < 2) continue;
    auto install = std::exchange(state->install, nullptr);
    state->idle_looks = 0;
    token.cancel();
    state->task.reset();
    install();
    co_return;
  }
}

}  // namespace kirova::models
