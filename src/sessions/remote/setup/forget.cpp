// Forgetting a host's saved key after it changed for a good reason (a reinstall), so that the next check
// saves the new one: ssh-keygen -R on every known-hosts file ssh would read, under the name ssh files it.
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "sessions/remote/setup/setup.h"

namespace kirova::sessions::remote {

namespace setup {

base::Result<void> forget_host_key(const std::string& ssh, const std::string& keygen, const RemoteHost& host,
                                   const RunTimings& timings) {
  if (auto refused = check_host_spec(host)) return base::fail(*refused);
  const char* home = std::getenv("HOME");
  const SshSettings settings = KIROVA_TRY(ssh_g(ssh, host, home ? home : "", timings));
  const std::string name =
      settings.port == "22" ? settings.name : fmt::format("[{}]:{}", settings.name, settings.port);
  for (const std::filesystem::path& file : settings.known_hosts_files) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) continue;
    KIROVA_TRY(run_tool({.program = keygen, .args = {"-R", name, "-f", file.string()}, .env = {}}, timings));
  }
  return {};
}

}  // namespace setup

base::Result<void> forget_host_key(const RemoteHost& host) {
  return setup::forget_host_key("ssh", "ssh-keygen", host);
}

}  // namespace kirova::sessions::remote
