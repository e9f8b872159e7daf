// Wake and wait_until: a wake-up without a change loops; the deadline is fixed when the wait begins.
#include "engine/state/wake.h"

namespace kirova::engine {

void Wake::notify() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
  }
  condition_.notify_all();
}

void wait_until(Wake& wake, std::chrono::steady_clock::duration longest) {
  std::unique_lock lock(wake.mutex_);
  const auto now = std::chrono::steady_clock::now();
  // A longest wait past the clock's range means no deadline; adding it would overflow.
  const auto deadline = longest >= std::chrono::steady_clock::time_point::max() - now
                            ? std::chrono::steady_clock::time_point::max()
                            : now + longest;
  wake.condition_.wait_until(lock, deadline, [&] { return wake.changed_; });
  wake.changed_ = false;
}

}  // namespace kirova::engine
