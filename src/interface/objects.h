// The core objects the interface hands out as handles: the Caster of the engine, and the face tools
// server (a stand-in until the server is part of the build).
#pragma once

#include <cstdint>

#include "engine/caster.h"

namespace kirova::interface {

using CasterObject = engine::Caster;

// Never made: its constructor reports that the face tools server isn't part of this build.
class PendingMcpServer {
 public:
  std::uint16_t port() const { return 0; }
  void stop() {}
};

using McpServerObject = PendingMcpServer;

}  // namespace kirova::interface
