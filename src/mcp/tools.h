// The tools behind `tools/call`, each run by Server::call_tool under the tool lock.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "mcp/server.h"

namespace kirova::mcp::tool {

ToolOutcome get_authoring_guide();
ToolOutcome get_context_schema();
base::Result<ToolOutcome> get_sample_context(const nlohmann::json& arguments);
base::Result<ToolOutcome> list_faces(const Server& server);
base::Result<ToolOutcome> get_face(const Server& server, const nlohmann::json& arguments);
base::Result<ToolOutcome> check_face(const Server& server, const nlohmann::json& arguments);
base::Result<ToolOutcome> save_face(const Server& server, const nlohmann::json& arguments);

}  // namespace kirova::mcp::tool
