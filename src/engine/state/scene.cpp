// The render inputs' lock.
#include "engine/state/scene.h"

#include <utility>

namespace kirova::engine {

Scene::Scene(SceneContents first) : contents_(std::move(first)) {}

Scene::Locked Scene::lock() { return Locked(mutex_, contents_); }

SceneContents Scene::copy() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

care::CareConfig Scene::care() const {
  std::lock_guard lock(mutex_);
  return contents_.care;
}

}  // namespace kirova::engine
