// The template context as the engine fills it for every frame and preview, and its conversion into
// the value a face template is rendered with.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "jinja/value.h"
#include "sessions/state.h"

namespace kirova::engine {

// Owns everything it holds, so it can be built on one thread and rendered on another.
struct View {
  std::string face;
  std::string style;
  std::map<std::string, nlohmann::json> options;
  std::map<std::string, nlohmann::json> data;
  std::map<std::string, std::string> images;  // key → "images/" + key
  std::string clock;
  std::string clock_period;
  std::string time;
  std::string date;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::vector<sessions::SessionView> sessions;
  std::uint64_t needs_you = 0;
  std::uint64_t working = 0;
  // The names of the agents the user switched off ("Claude Code"), so an empty list can say why.
  std::vector<std::string> agents_off;

  // Sets needs_you and working from the statuses in `sessions`.
  void count_sessions();

  // A map of the fifteen fields in declared order; options, data and images with their keys in
  // ascending byte order.
  jinja::Value serialize() const;

  bool operator==(const View&) const = default;
};

}  // namespace kirova::engine
