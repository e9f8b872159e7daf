// The Claude Code adapter: one transcript per session under ".claude/projects/<project>/".
#pragma once

#include <nlohmann/json.hpp>

#include "sessions/state.h"

namespace kirova::sessions {

const AgentAdapter& claude_code_adapter();

// Applies one Claude Code record to the state.
void parse_claude_code(SessionState& state, const nlohmann::json& record);

}  // namespace kirova::sessions
