// The engine's constants for one cast: filled once when the cast starts and never changed afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "recovery/timings.h"

namespace kirova::engine {

using Duration = std::chrono::milliseconds;

// The recovery's constants: the tracker's own record, handed to it as it is.
using Timings = recovery::RecoveryTimings;

struct EngineSettings {
  std::string ssdp_addr = "239.255.255.250:1900";
  std::optional<std::filesystem::path> sessions_home;  // none: the user's own home folder
  Timings timings;
  Duration refind_time{std::chrono::seconds(3)};
  Duration render_limit{std::chrono::seconds(5)};
  Duration schedule_wait_cap{std::chrono::seconds(60)};
  // A wait that ends this much later than it was meant to means the process was stopped or the machine
  // slept: the television's stream broke meanwhile.
  Duration freeze_limit{std::chrono::seconds(10)};
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool recast_when_stopped = false;

  bool operator==(const EngineSettings&) const = default;
};

}  // namespace kirova::engine
