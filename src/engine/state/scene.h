// The render inputs of one cast behind one mutex: written by the Caster's setters, copied whole by the
// frame thread at every pass and read by the engine thread for the cast schedule.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/guarded.h"
#include "care/care.h"
#include "faces/info.h"
#include "render/canvas.h"
#include "sessions/filter.h"

namespace kirova::engine {

// The most handed-over images a cast or a preview draws with.
inline constexpr std::size_t MAX_IMAGES = 16;

using DataMap = std::map<std::string, nlohmann::json>;  // data key → JSON value, sorted by key

struct SceneContents {
  faces::FaceSelection selection;
  sessions::SessionFilter sessions;
  care::CareConfig care;
  DataMap data;
  render::HandedImages images;  // at most MAX_IMAGES
};

// Lock order: this lock before a Wake's mutex, so a setter may notify the frame thread while it still
// holds this.
class Scene : public base::Guarded<SceneContents> {
 public:
  using Guarded::Guarded;
  care::CareConfig care() const;
};

}  // namespace kirova::engine
