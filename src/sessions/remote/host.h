// A remote host as the user sets it up, its connection's status, and the check every SSH operation on a host
// runs first on its settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kirova::sessions::remote {

// A host to read sessions from, as the user set it up in Settings.
struct RemoteHost {
  std::string alias;  // a Host alias from ~/.ssh/config, a host name, or user@host
  bool enabled = false;
  std::optional<std::uint16_t> port;  // when it isn't the one ~/.ssh/config gives (or 22)
  std::optional<std::string> name;    // what faces show as the sessions' host; the alias when left out
  bool operator==(const RemoteHost&) const = default;
};

enum class HostState { Connecting, Connected, Unreachable, AuthFailed };

struct HostStatus {
  std::string alias;
  HostState state = HostState::Connecting;
  std::optional<std::chrono::system_clock::time_point> last_seen;  // the last heartbeat
  std::optional<std::string> error;                                // none while connected
  bool operator==(const HostStatus&) const = default;
};

// Nothing, or the text of the first problem. Aliases and user@ parts are refused when they hold characters a
// shell or an ssh ProxyCommand (through %h) would give a meaning to.
std::optional<std::string> check_host_spec(const RemoteHost& host);

}  // namespace kirova::sessions::remote
