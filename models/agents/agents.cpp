// Agent identifiers and their JSON form.
#include "models/agents/agents.h"

namespace kirova::models {

static_assert(std::size(kAgentIds) == kAllAgents.size());

std::string_view agent_id(Agent agent) { return kAgentIds[static_cast<std::size_t>(agent)]; }

std::optional<Agent> agent_from_id(std::string_view id) {
  for (Agent agent : kAllAgents)
    if (agent_id(agent) == id) return agent;
  return std::nullopt;
}

nlohmann::json to_json(Agent agent) { return std::string(agent_id(agent)); }

std::optional<Agent> agent_from_json(const nlohmann::json& json) {
  if (!json.is_string()) return std::nullopt;
  return agent_from_id(json.get<std::string>());
}

}  // namespace kirova::models
