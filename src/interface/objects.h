// The core objects the interface hands out as handles: the Caster of the engine, and the face tools
// server.
#pragma once

#include <cstdint>

#include "engine/caster.h"
#include "mcp/listen/mcp_server.h"

namespace kirova::interface {

using CasterObject = engine::Caster;

using McpServerObject = listen::McpServer;

}  // namespace kirova::interface
