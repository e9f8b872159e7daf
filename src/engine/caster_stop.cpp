// Stopping a cast: the threads first, then the television (only when it still shows or is about to show
// the dashboard), then the acceptor, and the phase Stopped for good. Runs once, whoever calls it.
#include <chrono>
#include <thread>

#include "dlna/actions.h"
#include "engine/caster.h"
#include "stream/acceptor.h"

namespace kirova::engine {

using namespace std::chrono_literals;

void Caster::stop() {
  if (records_.stop->exchange(true)) return;
  records_.frame_wake->notify();
  records_.engine_wake->notify();

  {
    std::lock_guard lock(threads_mutex_);
    for (auto& thread : threads_) thread.join();  // the frame thread first, then the engine thread
    threads_.clear();
  }

  bool tell_tv = false;
  {
    std::lock_guard lock(records_.recovery->mutex);
    tell_tv = records_.recovery->tracker.stop();
  }

  std::optional<base::Result<void>> stopped;
  if (tell_tv) {
    std::lock_guard lock(records_.device->mutex);
    stopped = dlna::stop(*records_.device->device);
  }

  {
    std::lock_guard lock(acceptor_mutex_);
    if (acceptor_) {
      // One wake-up connection is enough unless it was lost (a full backlog, say); then another is sent
      // rather than leaving stop waiting on an accept that never returns.
      for (int attempt = 0; attempt < 25 && !acceptor_->done->load(); ++attempt) {
        stream::wake_acceptor(port_);
        for (int i = 0; i < 20 && !acceptor_->done->load(); ++i) std::this_thread::sleep_for(10ms);
      }
      acceptor_->thread.join();
      acceptor_.reset();
    }
  }

  auto status = records_.status->lock();
  status->phase = recovery::CastPhase::stopped();
  if (!stopped) return;
  if (*stopped) {
    status.set_tv_error(std::nullopt);
    status->tv_state = "STOPPED";
  } else {
    status.set_tv_error(stopped->error().to_string());
    status->tv_state = "";
  }
}

}  // namespace kirova::engine
