// The engine thread's loop: one pass reads the schedule, then either sleeps until the tracker's deadline
// or makes the one request the tracker asks for. No request is made with the recovery lock held.
#include "engine/engine_loop.h"

#include <algorithm>
#include <chrono>

#include "care/care.h"
#include "engine/state/scene.h"
#include "engine/tv_actions.h"

namespace kirova::engine {
namespace {

using recovery::Clock;
using recovery::NextAction;
using recovery::PhaseKind;

// The caller holds the recovery lock: it comes before the status lock.
void publish_phase(const RecoveryCell& recovery, LiveStatus& status) {
  auto locked = status.lock();
  locked->phase = recovery.tracker.phase();
}

void act(EngineThreadState& state, NextAction action) {
  auto& recovery = *state.recovery;
  switch (action) {
    case NextAction::Poll: {
      bool ask_media = false;
      {
        std::lock_guard lock(recovery.mutex);
        ask_media = !recovery.tracker.phase().is(PhaseKind::Casting) || recovery.tracker.open_streams() == 0;
      }
      auto answer = poll_tv(state.link, ask_media);
      std::lock_guard lock(recovery.mutex);
      recovery.tracker.on_poll(Clock::now(), answer);
      break;
    }
    case NextAction::Recast: {
      auto outcome = recast(state.link);
      std::lock_guard lock(recovery.mutex);
      recovery.tracker.on_recast(Clock::now(), outcome);
      break;
    }
    case NextAction::StopTv: {
      stop_tv_for_schedule(state.link);
      std::lock_guard lock(recovery.mutex);
      recovery.tracker.tv_stopped_for_schedule(Clock::now());
      break;
    }
  }
  std::lock_guard lock(recovery.mutex);
  publish_phase(recovery, *state.link.status);
}

}  // namespace

void engine_loop(EngineThreadState state) {
  auto& recovery = *state.recovery;
  while (!state.stop->load()) {
    const auto schedule = care::schedule_state_at(state.scene->care(), state.wall_clock());

    NextAction action;
    Clock::time_point deadline;
    {
      std::lock_guard lock(recovery.mutex);
      recovery.tracker.on_schedule(Clock::now(), schedule ? schedule->resumes_at : std::nullopt);
      publish_phase(recovery, *state.link.status);
      action = recovery.tracker.action();
      deadline = recovery.tracker.deadline();
    }

    const auto now = Clock::now();
    if (now < deadline) {
      Clock::duration wait = deadline - now;
      if (schedule) {
        wait = std::min<Clock::duration>(
            wait, std::min<Clock::duration>(state.settings.schedule_wait_cap, schedule->until_next_edge));
      }
      wait_until(*state.wake, wait);
      continue;
    }
    act(state, action);
  }
}

void on_stream_count(RecoveryCell& recovery, Wake& engine_wake, std::uint64_t count) {
  {
    std::lock_guard lock(recovery.mutex);
    recovery.tracker.set_streams(Clock::now(), count);
  }
  engine_wake.notify();
}

}  // namespace kirova::engine
