// How to start a cast: the television, the faces folders, the first face, the stream's port and frame
// rate, the session filter and the TV care options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "faces/info.h"
#include "sessions/filter.h"

namespace kirova::engine {

struct CastConfig {
  std::string description_url;  // the television's device description
  std::filesystem::path faces_dir;
  faces::FaceSelection face;
  std::uint16_t port = 0;  // 0: any free port
  std::uint32_t fps = 2;
  double session_hours = 2.0;                       // used only when `sessions` is absent
  std::optional<sessions::SessionFilter> sessions;  // absent: session_hours, every agent
  faces::OptionValues care;                         // TV care options in their string form
  std::optional<std::filesystem::path> user_faces_dir;
};

// The filter a cast or a preview asks for: `filter` when given, else `hours` for every agent.
inline sessions::SessionFilter wanted_filter(const std::optional<sessions::SessionFilter>& filter,
                                             double hours) {
  if (filter) return *filter;
  return sessions::SessionFilter{.hours = hours, .agents = std::nullopt};
}

inline sessions::SessionFilter wanted_filter(const CastConfig& config) {
  return wanted_filter(config.sessions, config.session_hours);
}

}  // namespace kirova::engine
