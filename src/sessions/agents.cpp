// The agent list, made from the two adapters.
#include "sessions/agents.h"

#include "sessions/claude_code.h"
#include "sessions/codex/codex.h"

namespace kirova::sessions {

const std::vector<const AgentAdapter*>& adapters() {
  static const std::vector<const AgentAdapter*> list = {&claude_code_adapter(), &codex::adapter()};
  return list;
}

std::vector<AgentInfo> agents() {
  std::vector<AgentInfo> list;
  for (const AgentAdapter* adapter : adapters())
    list.push_back({std::string(adapter->id()), std::string(adapter->name())});
  return list;
}

}  // namespace kirova::sessions
