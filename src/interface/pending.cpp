// The exports whose core operations aren't part of this build yet: the remote hosts and the face tools
// server. Each reports so plainly; a function that declares no error answers with nothing.
#include "interface/generated.h"

namespace kirova::interface::operations {
namespace {

base::Error not_built(std::string_view what) {
  return base::Error(std::string(what) + " isn't part of this build");
}

}  // namespace

base::Result<HostCheck> check_remote_host(RemoteHost) {
  return std::unexpected(not_built("following remote hosts"));
}

base::Result<void> forget_host_key(RemoteHost) {
  return std::unexpected(not_built("following remote hosts"));
}

base::Result<void> set_remote_hosts(std::vector<RemoteHost>) {
  return std::unexpected(not_built("following remote hosts"));
}

base::Result<HostCheck> set_up_key_login(RemoteHost, std::string) {
  return std::unexpected(not_built("following remote hosts"));
}

std::vector<std::string> ssh_config_hosts() { return {}; }

base::Result<std::string> ssh_public_key() { return std::unexpected(not_built("following remote hosts")); }

base::Result<std::shared_ptr<McpServerObject>> mcpserver_start(McpConfig) {
  return std::unexpected(not_built("the face tools server"));
}

std::uint16_t mcpserver_port(McpServerObject& self) { return self.port(); }

void mcpserver_stop(McpServerObject& self) { self.stop(); }

}  // namespace kirova::interface::operations
