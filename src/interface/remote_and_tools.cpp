// The operations behind the remote-host exports and the face tools server's object: each converts the
// interface's records into the core's own and calls the sessions, engine or server code.
#include <utility>

#include "engine/face_functions.h"
#include "interface/generated.h"
#include "sessions/remote/setup/setup.h"

namespace kirova::interface::operations {
namespace {

sessions::remote::RemoteHost core_of(RemoteHost host) {
  return {.alias = std::move(host.alias),
          .enabled = host.enabled,
          .port = host.port,
          .name = std::move(host.name)};
}

HostCheckOutcome wire_of(sessions::remote::HostCheckOutcome outcome) {
  using Core = sessions::remote::HostCheckOutcome;
  switch (outcome) {
    case Core::Connected:
      return HostCheckOutcome::Connected;
    case Core::Unreachable:
      return HostCheckOutcome::Unreachable;
    case Core::NeedsKey:
      return HostCheckOutcome::NeedsKey;
    case Core::HostKeyChanged:
      return HostCheckOutcome::HostKeyChanged;
    case Core::WrongPassword:
      return HostCheckOutcome::WrongPassword;
    case Core::PasswordsOff:
      return HostCheckOutcome::PasswordsOff;
  }
  return HostCheckOutcome::Unreachable;
}

HostCheck wire_of(sessions::remote::HostCheck check) {
  return {.outcome = wire_of(check.outcome),
          .message = std::move(check.message),
          .user = std::move(check.user),
          .agents = std::move(check.agents)};
}

}  // namespace

base::Result<HostCheck> check_remote_host(RemoteHost host) {
  return wire_of(KIROVA_TRY(sessions::remote::check_remote_host(core_of(std::move(host)))));
}

base::Result<void> forget_host_key(RemoteHost host) {
  return sessions::remote::forget_host_key(core_of(std::move(host)));
}

base::Result<void> set_remote_hosts(std::vector<RemoteHost> hosts) {
  std::vector<sessions::remote::RemoteHost> core;
  for (auto& host : hosts) core.push_back(core_of(std::move(host)));
  return engine::set_remote_hosts(core);
}

base::Result<HostCheck> set_up_key_login(RemoteHost host, std::string password) {
  return wire_of(KIROVA_TRY(sessions::remote::set_up_key_login(core_of(std::move(host)), password)));
}

std::vector<std::string> ssh_config_hosts() { return engine::ssh_config_hosts(); }

base::Result<std::string> ssh_public_key() { return sessions::remote::ssh_public_key(); }

base::Result<std::shared_ptr<McpServerObject>> mcpserver_start(McpConfig config) {
  return listen::McpServer::start(listen::McpConfig{.faces_dir = std::move(config.faces_dir),
                                                    .user_faces_dir = std::move(config.user_faces_dir),
                                                    .port = config.port,
                                                    .token = std::move(config.token),
                                                    .socket_path = std::move(config.socket_path)});
}

std::uint16_t mcpserver_port(McpServerObject& self) { return self.port(); }

void mcpserver_stop(McpServerObject& self) { self.stop(); }

}  // namespace kirova::interface::operations
