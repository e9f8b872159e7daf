// The render inputs of one cast behind one mutex: written by the Caster's setters, copied whole by the
// frame thread at every pass and read by the engine thread for the cast schedule.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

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

class Scene {
 public:
  // The contents with the lock held. Lock order: this lock before a Wake's mutex, so a setter may notify
  // the frame thread while it still holds this.
  class Locked {
   public:
    SceneContents& operator*() { return contents_; }
    SceneContents* operator->() { return &contents_; }

   private:
    friend class Scene;
    Locked(std::mutex& mutex, SceneContents& contents) : lock_(mutex), contents_(contents) {}
    std::unique_lock<std::mutex> lock_;
    SceneContents& contents_;
  };

  explicit Scene(SceneContents first);
  Locked lock();
  SceneContents copy() const;
  care::CareConfig care() const;

 private:
  mutable std::mutex mutex_;
  SceneContents contents_;
};

}  // namespace kirova::engine
