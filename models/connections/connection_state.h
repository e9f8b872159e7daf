// What an AI app's settings say about the face tools server, as the connection editors read them.
#pragma once

#include <optional>
#include <string>

namespace kirova::models::connections {

struct ConnectionState {
  enum class Kind { elsewhere, not_connected, connected, unreadable };
  Kind kind = Kind::not_connected;
  std::optional<std::string> where;  // for elsewhere: the URL or command the entry points to, when readable

  static ConnectionState elsewhere(std::optional<std::string> where = std::nullopt) {
    return {Kind::elsewhere, std::move(where)};
  }
  static ConnectionState not_connected() { return {Kind::not_connected, std::nullopt}; }
  static ConnectionState connected() { return {Kind::connected, std::nullopt}; }
  static ConnectionState unreadable() { return {Kind::unreadable, std::nullopt}; }
  bool operator==(const ConnectionState&) const = default;
};

// The name under which the former product entered its server in the apps' settings.
inline constexpr const char* former_server_name = "corvel";

}  // namespace kirova::models::connections
