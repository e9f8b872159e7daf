// Checking a session filter and applying it.
#include "sessions/filter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "sessions/agents.h"

namespace kirova::sessions {

std::string shortest_number(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

base::Result<void> SessionFilter::check() const {
  if (!std::isfinite(hours) || hours < 0 || hours > MAX_HOURS) {
    return base::fail(fmt::format("session window of {} hours: it should be 0 to {} hours",
                                  shortest_number(hours), shortest_number(MAX_HOURS)));
  }
  if (!agents) return {};
  const std::vector<AgentInfo> known = sessions::agents();
  for (const std::string& id : *agents) {
    const bool found = std::ranges::any_of(known, [&](const AgentInfo& agent) { return agent.id == id; });
    if (found) continue;
    std::string names;
    for (const AgentInfo& agent : known) names += (names.empty() ? "" : ", ") + agent.id;
    return base::fail(fmt::format("no agent \"{}\" (there are: {})", id, names));
  }
  return {};
}

std::chrono::nanoseconds SessionFilter::window() const {
  const double clamped = std::isnan(hours) ? 0 : std::clamp(hours, 0.0, MAX_HOURS);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(clamped * 3600e9)));
}

bool SessionFilter::lets_through(std::string_view agent_id) const {
  return !agents || std::ranges::find(*agents, agent_id) != agents->end();
}

}  // namespace kirova::sessions
