// The engine thread: applies the cast schedule, feeds the recovery tracker what the television says
// and does what the tracker asks next, publishing the phase into the cast status.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "engine/state/recovery_cell.h"
#include "engine/state/settings.h"
#include "engine/state/tv_link.h"
#include "engine/state/wake.h"

namespace kirova::engine {

struct Scene;

// The wall clock the cast schedule is read at; tests fix it.
using WallClock = std::function<std::time_t()>;
inline std::time_t system_wall_clock() { return std::time(nullptr); }

// Everything the engine thread holds; it owns its own copy of the settings.
struct EngineThreadState {
  EngineSettings settings;
  TvLink link;
  std::shared_ptr<const StopFlag> stop;
  std::shared_ptr<Scene> scene;
  std::shared_ptr<RecoveryCell> recovery;
  std::shared_ptr<Wake> wake;
  WallClock wall_clock = system_wall_clock;
};

// Runs until the stop flag is set.
void engine_loop(EngineThreadState state);

// The stream side's count callback: hands the new count of open /live.ts connections to the tracker
// (which may bring the next poll forward), then wakes the engine thread.
void on_stream_count(RecoveryCell& recovery, Wake& engine_wake, std::uint64_t count);
// The stream side's word that a stream to the television broke on our side; the count's change that
// follows wakes the engine thread.
void on_stream_broke(RecoveryCell& recovery);

}  // namespace kirova::engine
