// The recovery's constants, one record for the tracker and the engine's settings (which carry it
// as their timings); it depends on nothing but the clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace kirova::recovery {

using std::chrono_literals::operator""s;

struct RecoveryTimings {
  std::chrono::nanoseconds poll_connecting = 1s;
  std::chrono::nanoseconds poll_steady = 5s;
  std::chrono::nanoseconds no_answer_limit = 10s;
  std::chrono::nanoseconds playing_limit = 60s;
  std::chrono::nanoseconds backoff_base = 1s;
  std::chrono::nanoseconds backoff_cap = 30s;
  std::chrono::nanoseconds unreachable_limit = 120s;
  std::chrono::nanoseconds no_stream_limit = 30s;
  std::uint32_t max_refusals = 3;
  // A STOPPED this soon after our own stream broke (a write that timed out, our address changed, the
  // process was frozen) is the broken stream's doing, not a person's Stop.
  std::chrono::nanoseconds broken_stream_window = 60s;

  bool operator==(const RecoveryTimings&) const = default;
};

}  // namespace kirova::recovery
