// JSON forms of the shared value types: optional members are left out when absent and may be missing.
#include "models/values.h"

#include <cmath>

#include "models/json_read.h"

namespace kirova::models {

using internal::Json;

std::optional<Json> to_json(const Place& place) {
  if (!std::isfinite(place.latitude) || !std::isfinite(place.longitude)) return std::nullopt;
  Json json = {{"name", place.name}, {"latitude", place.latitude}, {"longitude", place.longitude}};
  if (place.time_zone) json["timeZone"] = *place.time_zone;
  return json;
}

std::optional<Place> place_from_json(const Json& json) {
  auto name = internal::text_member(json, "name");
  auto latitude = internal::number_member(json, "latitude");
  auto longitude = internal::number_member(json, "longitude");
  if (!name || !latitude || !longitude) return std::nullopt;
  Place place{*name, *latitude, *longitude, std::nullopt};
  if (internal::member(json, "timeZone")) {
    place.time_zone = internal::text_member(json, "timeZone");
    if (!place.time_zone) return std::nullopt;
  }
  return place;
}

std::string RemoteHost::id() const { return user ? *user + "@" + alias : alias; }

Json to_json(const RemoteHost& host) {
  Json json = {{"alias", host.alias}, {"enabled", host.enabled}};
  if (host.user) json["user"] = *host.user;
  if (host.port) json["port"] = *host.port;
  if (host.name) json["name"] = *host.name;
  return json;
}

std::size_t hash_value(const RemoteHost& host) {
  std::size_t seed = 0;
  auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  auto mix_optional = [&mix](const auto& value) {
    mix(value.has_value());
    if (value) mix(std::hash<std::decay_t<decltype(*value)>>{}(*value));
  };
  mix(std::hash<std::string>{}(host.alias));
  mix(host.enabled);
  mix_optional(host.user);
  mix_optional(host.port);
  mix_optional(host.name);
  return seed;
}

std::optional<RemoteHost> remote_host_from_json(const Json& json) {
  auto alias = internal::text_member(json, "alias");
  auto enabled = internal::bool_member(json, "enabled");
  if (!alias || !enabled) return std::nullopt;
  RemoteHost host{*alias, *enabled, std::nullopt, std::nullopt, std::nullopt};
  // A present member of the wrong kind makes the host unreadable, as a typed decoder would.
  if (internal::member(json, "user") && !(host.user = internal::text_member(json, "user")))
    return std::nullopt;
  if (internal::member(json, "port") && !(host.port = internal::integer_member(json, "port")))
    return std::nullopt;
  if (internal::member(json, "name") && !(host.name = internal::text_member(json, "name")))
    return std::nullopt;
  return host;
}

}  // namespace kirova::models
