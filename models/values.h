// Value types the models share with neighbouring models: the weather place, remote hosts, the day words
// of the face data documents and the stamp of a drawn frame, with the JSON forms the settings keep.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kirova::models {

// The place the weather feed shows.
struct Place {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> time_zone;

  bool operator==(const Place&) const = default;
};

// None when a coordinate is not finite (JSON has no such number).
std::optional<nlohmann::json> to_json(const Place& place);
std::optional<Place> place_from_json(const nlohmann::json& json);

// A remote host whose coding-agent sessions are followed over ssh.
struct RemoteHost {
  std::string alias;
  bool enabled = false;
  std::optional<std::string> user;
  std::optional<std::int64_t> port;
  std::optional<std::string> name;

  // "user@alias" when a user is set, else the alias.
  std::string id() const;
  bool operator==(const RemoteHost&) const = default;
};

nlohmann::json to_json(const RemoteHost& host);
std::optional<RemoteHost> remote_host_from_json(const nlohmann::json& json);

// Over every field, as equality is.
std::size_t hash_value(const RemoteHost& host);

// The words the face data documents use for relative days.
struct DayWords {
  std::string now = "Now";
  std::string today = "Today";
  std::string tomorrow = "Tomorrow";
  std::string yesterday = "Yesterday";

  bool operator==(const DayWords&) const = default;
};

// Which frame of which cast a picture is: the controller's generation and the snapshot's redraw count.
struct FrameStamp {
  std::int64_t cast = 0;
  std::uint64_t redraws = 0;

  bool operator==(const FrameStamp&) const = default;
};

}  // namespace kirova::models

template <>
struct std::hash<kirova::models::RemoteHost> {
  std::size_t operator()(const kirova::models::RemoteHost& host) const noexcept {
    return kirova::models::hash_value(host);
  }
};
