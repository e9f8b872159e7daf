// The engine's constants for one cast: filled once when the cast starts and never changed afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kirova::engine {

using Duration = std::chrono::milliseconds;

// The recovery's constants (applied by the recovery tracker).
struct Timings {
  Duration poll_connecting{std::chrono::seconds(1)};
  Duration poll_steady{std::chrono::seconds(5)};
  Duration no_answer_limit{std::chrono::seconds(10)};
  Duration playing_limit{std::chrono::seconds(60)};
  Duration backoff_base{std::chrono::seconds(1)};
  Duration backoff_cap{std::chrono::seconds(30)};
  Duration unreachable_limit{std::chrono::seconds(120)};
  Duration no_stream_limit{std::chrono::seconds(30)};
  std::uint32_t max_refusals = 3;

  bool operator==(const Timings&) const = default;
};

struct EngineSettings {
  std::string ssdp_addr = "239.255.255.250:1900";
  std::optional<std::filesystem::path> sessions_home;  // none: the user's own home folder
  Timings timings;
  Duration refind_time{std::chrono::seconds(3)};
  Duration render_limit{std::chrono::seconds(5)};
  Duration schedule_wait_cap{std::chrono::seconds(60)};
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool recast_when_stopped = false;

  bool operator==(const EngineSettings&) const = default;
};

}  // namespace kirova::engine
