// The coding agents whose transcripts are followed: Claude Code first, then Codex.
#pragma once

#include <string>
#include <vector>

#include "sessions/state.h"

namespace kirova::sessions {

struct AgentInfo {
  std::string id;
  std::string name;
  bool operator==(const AgentInfo&) const = default;
};

// The adapters in the agent list's order.
const std::vector<const AgentAdapter*>& adapters();

std::vector<AgentInfo> agents();

}  // namespace kirova::sessions
