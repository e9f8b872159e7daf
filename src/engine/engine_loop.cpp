// The engine thread's loop: one pass reads the schedule, then either sleeps until the tracker's deadline
// or makes the one request the tracker asks for. No request is made with the recovery lock held.
#include "engine/engine_loop.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "base/log.h"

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
      bool afresh = false;
      {
        std::lock_guard lock(recovery.mutex);
        afresh = recovery.tracker.recast_afresh();
      }
      auto outcome = recast(state.link, afresh);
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

// Time that passes while the machine sleeps too, which the steady clock leaves out.
Clock::duration boot_time() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Waits as the loop asks; when the wait ended far later than meant (SIGSTOP, a closed lid), the stream
// the television held has long run dry, so the tracker is told it broke.
void wait_noting_freezes(EngineThreadState& state, Clock::duration wait) {
  const auto began = Clock::now();
  const auto boot_began = boot_time();
  wait_until(*state.wake, wait);
  const auto ended = Clock::now();
  const auto late = ended - (began + wait);
  const auto slept = (boot_time() - boot_began) - (ended - began);
  const auto limit = std::chrono::duration_cast<Clock::duration>(state.settings.freeze_limit);
  if (late < limit && slept < limit) return;
  base::log("engine", fmt::format("woke {:.0f} s late: the stream to the television is taken as broken",
                                  std::chrono::duration<double>(std::max(late, slept)).count()));
  std::lock_guard lock(state.recovery->mutex);
  state.recovery->tracker.stream_broke(ended);
}

// The address the television would reach us on, against the one its stream URL names: a new lease or
// another network leaves the set pulling from an address that is gone.
void follow_our_address(EngineThreadState& state) {
  PhaseKind phase;
  {
    std::lock_guard lock(state.recovery->mutex);
    phase = state.recovery->tracker.phase().kind;
    if (state.recovery->tracker.recast_afresh()) return;  // the stream is to be given anew already
  }
  if (phase == PhaseKind::ScheduledOff || phase == PhaseKind::Stopped) return;
  auto now_url = current_stream_url(state.link);
  const std::string given = state.link.status->lock()->stream_url;
  if (!now_url || *now_url == given) return;
  base::log("engine", fmt::format("our address changed: {} becomes {}", given, *now_url));
  std::lock_guard lock(state.recovery->mutex);
  state.recovery->tracker.address_changed(Clock::now());
}

}  // namespace

void engine_loop(EngineThreadState state) {
  auto& recovery = *state.recovery;
  while (!state.stop->load()) {
    const auto schedule = care::schedule_state_at(state.scene->care(), state.wall_clock());
    follow_our_address(state);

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
      wait_noting_freezes(state, wait);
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

void on_stream_broke(RecoveryCell& recovery) {
  std::lock_guard lock(recovery.mutex);
  recovery.tracker.stream_broke(Clock::now());
}

}  // namespace kirova::engine
