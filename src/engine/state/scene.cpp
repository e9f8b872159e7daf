// The render inputs' lock.
#include "engine/state/scene.h"

namespace kirova::engine {

care::CareConfig Scene::care() const {
  return read([](const SceneContents& contents) { return contents.care; });
}

}  // namespace kirova::engine
