// Trying a host: one batch-mode login that runs a probe printing a marker, the user and the agents' folders,
// and reading a host's effective settings from `ssh -G`.
#include <cstdlib>

#include <fmt/format.h>

#include "sessions/agents.h"
#include "sessions/remote/link.h"
#include "sessions/remote/quote.h"
#include "sessions/remote/setup/setup.h"
#include "sessions/text.h"

namespace kirova::sessions::remote {

namespace setup {

std::string probe_script() {
  std::string script = fmt::format("printf '%s\\n' '{}'\n", CHECK_MARKER);
  script += "printf 'U %s\\n' \"$(id -un 2>/dev/null)\"\n";
  for (const AgentAdapter* adapter : adapters())
    script += fmt::format("[ -d \"$HOME\"/{} ] && printf 'A %s\\n' {}\n",
                          shell_quote(adapter->folder().string()), shell_quote(adapter->id()));
  script += "exit 0\n";
  return script;
}

Command login_command(const std::string& ssh, const RemoteHost& host, std::vector<std::string> leading) {
  std::vector<std::string> words = ssh_args(ssh, host.alias, host.port, leading);
  Command command{.program = words.front(), .args = {}, .env = {}};
  command.args.assign(words.begin() + 1, words.end());
  return command;
}

namespace {

// A host's answer to the probe: who the login is and which agents keep sessions there. Lines before the
// marker (a banner) count too.
HostCheck connected(std::string_view out) {
  HostCheck check{.outcome = HostCheckOutcome::Connected};
  for (std::string_view line : split_lines(out)) {
    if (line.size() < 2 || line[1] != ' ') continue;
    if (line[0] == 'A') check.agents.emplace_back(line.substr(2));
    if (line[0] == 'U') {
      const std::string_view user = trim_unicode_space(line.substr(2));
      if (!user.empty()) check.user = std::string(user);
    }
  }
  return check;
}

std::filesystem::path expand_home(std::string_view word, const std::filesystem::path& home) {
  if (word.starts_with("~/")) return home / word.substr(2);
  return std::filesystem::path(word);
}

// The value of a "key value" line, trimmed, when the line belongs to `key`.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ') return std::nullopt;
  return trim_unicode_space(line.substr(key.size() + 1));
}

}  // namespace

base::Result<SshSettings> ssh_g(const std::string& ssh, const RemoteHost& host,
                                const std::filesystem::path& home, const RunTimings& timings) {
  Command command{.program = ssh, .args = {"-G"}, .env = {}};
  if (host.port) command.args.insert(command.args.end(), {"-p", std::to_string(*host.port)});
  command.args.insert(command.args.end(), {"--", host.alias});
  // No connection is made, but a "Match exec" in the user's configuration runs a command of its own, so the
  // query gets the same deadline as a login.
  const SshRun run = KIROVA_TRY(run_tool(command, timings));

  SshSettings settings;
  std::optional<std::string_view> user, alias, hostname, port;
  for (std::string_view line : split_lines(run.out)) {
    if (auto value = value_of(line, "user"); value && !user) user = value;
    if (auto value = value_of(line, "hostkeyalias"); value && !alias) alias = value;
    if (auto value = value_of(line, "hostname"); value && !hostname) hostname = value;
    if (auto value = value_of(line, "port"); value && !port) port = value;
    if (auto value = value_of(line, "userknownhostsfile")) {
      std::size_t at = 0;
      while (at < value->size()) {
        const std::size_t start = value->find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(value->find_first_of(" \t", start), value->size());
        settings.known_hosts_files.push_back(expand_home(value->substr(start, end - start), home));
        at = end;
      }
    }
    if (auto value = value_of(line, "identityfile"))
      settings.identity_files.push_back(expand_home(*value, home));
  }
  settings.user = std::string(user.value_or(""));
  if (alias && !alias->empty())
    settings.name = std::string(*alias);
  else if (hostname && !hostname->empty())
    settings.name = std::string(*hostname);
  else
    return base::fail("ssh didn't say the host's name");
  settings.port = port && !port->empty() ? std::string(*port) : "22";
  return settings;
}

base::Result<HostCheck> check_host(const std::string& ssh, const RemoteHost& host,
                                   const RunTimings& timings) {
  if (auto refused = check_host_spec(host)) return base::fail(*refused);
  const Command command =
      login_command(ssh, host, {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=accept-new"});
  const SshRun run = ssh_with_timeout(command, probe_script(), timings);
  if (!has_line(run.out, CHECK_MARKER)) return classify(run, false);
  return connected(run.out);
}

}  // namespace setup

base::Result<HostCheck> check_remote_host(const RemoteHost& host) { return setup::check_host("ssh", host); }

}  // namespace kirova::sessions::remote
