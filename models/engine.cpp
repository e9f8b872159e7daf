// The JSON form of a television and the session filter built from the settings.
#include "models/engine.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "models/json_read.h"
#include "models/store.h"

namespace kirova::models {

nlohmann::json to_json(const TV& tv) {
  nlohmann::json json = {{"name", tv.name}, {"host", tv.host}, {"descriptionURL", tv.description_url}};
  if (!tv.udn.empty()) json["udn"] = tv.udn;
  return json;
}

std::optional<TV> tv_from_json(const nlohmann::json& json) {
  auto name = internal::text_member(json, "name");
  auto host = internal::text_member(json, "host");
  auto url = internal::text_member(json, "descriptionURL");
  if (!name || !host || !url) return std::nullopt;
  // Kept from earlier versions without one.
  return TV{*name, *host, *url, internal::text_member(json, "udn").value_or("")};
}

bool search_was_blocked(const EngineError& error) {
  return std::ranges::any_of(std::initializer_list<int>{EPERM, ENETUNREACH, EHOSTUNREACH}, [&](int number) {
    return error.message.find("(os error " + std::to_string(number) + ")") != std::string::npos;
  });
}

SessionFilter SessionFilter::from(const Store& store) {
  const auto hidden = store.hidden_agents();
  std::vector<std::string> kept;
  for (const char* id : kAgentIds)
    if (!hidden.contains(id)) kept.emplace_back(id);
  SessionFilter filter{store.session_hours(), std::nullopt};
  if (kept.size() != std::size(kAgentIds)) filter.agents = std::move(kept);
  return filter;
}

}  // namespace kirova::models
