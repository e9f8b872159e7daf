// Short engine waits for the cast's tests, so a recovery plays out in a second or two, and a wait (a
// generous one) for a condition that another thread brings about.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/frame_pipeline.h"
#include "engine/state/settings.h"

namespace kirova::engine::testing {

inline EngineSettings quick_settings(const std::filesystem::path& sessions_home) {
  using namespace std::chrono_literals;
  EngineSettings settings;
  settings.sessions_home = sessions_home;
  settings.refind_time = 200ms;
  settings.timings.poll_connecting = 100ms;
  settings.timings.poll_steady = 200ms;
  settings.timings.no_answer_limit = 400ms;
  settings.timings.backoff_base = 100ms;
  settings.timings.backoff_cap = 200ms;
  // No drawing is given up on, however busy the machine: the render limit has tests of its own.
  settings.render_limit = 10min;
  return settings;
}

inline FrameTimings quick_frames() {
  using namespace std::chrono_literals;
  FrameTimings timings;
  timings.pass_wait = 100ms;
  timings.session_redraw = 100ms;
  return timings;
}

template <class Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return check();
}

}  // namespace kirova::engine::testing
