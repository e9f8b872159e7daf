// The AI-app connections model: refreshes where only the newest applies, one change at a time (the Claude
// app and Codex by rewriting their files, Claude Code through its own `claude mcp` commands), and the
// restart.
#include "models/connections/agent_connections.h"

#include "base/utf8.h"
#include "models/connections/codex_config.h"
#include "models/connections/mcp_servers_json.h"

namespace kirova::models::connections {

namespace {

using Failure = AgentConnections::Failure;
using Outcome = AgentConnections::Outcome;

// The words of `claude mcp remove` for one server of user scope.
std::vector<std::string> removal(const std::string& server) {
  return {"mcp", "remove", "--scope", "user", server};
}

using ClientStates = std::vector<std::pair<AgentClient, ConnectionState>>;

}  // namespace

const char* raw_value(AgentClient client) {
  switch (client) {
    case AgentClient::claude:
      return "claude";
    case AgentClient::claude_code:
      return "claudeCode";
    case AgentClient::codex:
      return "codex";
  }
  return "";
}

std::optional<AgentClient> agent_client(std::string_view raw) {
  for (AgentClient client : all_agent_clients) {
    if (raw == raw_value(client)) return client;
  }
  return std::nullopt;
}

AgentPaths AgentPaths::for_home(const std::filesystem::path& home, const Environment& environment) {
  auto variable = [&](const char* name) -> std::optional<std::filesystem::path> {
    const auto found = environment.find(name);
    // XDG asks for absolute paths; anything else is ignored as the desktop's own tools do.
    if (found == environment.end() || found->second.empty() || found->second.front() != '/')
      return std::nullopt;
    return std::filesystem::path(found->second);
  };
  AgentPaths paths;
  paths.claude_folder = variable("XDG_CONFIG_HOME").value_or(home / ".config") / "Claude";
  paths.claude_code_file = home / ".claude.json";
  paths.codex_folder = variable("CODEX_HOME").value_or(home / ".codex");
  return paths;
}

AgentConnections::AgentConnections(FaceServerStatus status, std::string name, AgentPaths paths,
                                   std::shared_ptr<AgentTools> tools, std::shared_ptr<ClaudeApp> claude_app,
                                   std::shared_ptr<BlockingPool> pool, std::function<WallTime()> now,
                                   QObject* parent)
    : QObject(parent),
      status_(std::move(status)),
      name_(std::move(name)),
      paths_(std::move(paths)),
      tools_(std::move(tools)),
      claude_app_(std::move(claude_app)),
      pool_(std::move(pool)),
      now_(std::move(now)) {}

void AgentConnections::set_status(FaceServerStatus status) {
  if (status == status_) return;
  status_ = std::move(status);
  emit status_changed();
  spawn([this] { return refresh(); });
}

ConnectionState AgentConnections::state(AgentClient client) const {
  const auto found = states_.find(client);
  return found == states_.end() ? ConnectionState::not_connected() : found->second;
}

SettingsFile AgentConnections::settings_file(AgentClient client) const {
  switch (client) {
    case AgentClient::claude:
      return SettingsFile(paths_.claude_settings(), name_, false);
    case AgentClient::claude_code:
      return SettingsFile(paths_.claude_code_file, name_, false);
    case AgentClient::codex:
      break;
  }
  return SettingsFile(paths_.codex_settings(), name_, true);
}

MCPEndpoint AgentConnections::endpoint() const {
  if (const MCPEndpoint* serving = status_.endpoint()) return *serving;
  return MCPEndpoint{name_, 0, "", ""};
}

ConnectionState AgentConnections::read_state(AgentClient client, const SettingsFile& file,
                                             const MCPEndpoint& endpoint) {
  const auto content = file.read();
  if (!content) return ConnectionState::unreadable();
  switch (client) {
    case AgentClient::codex:
      if (!*content) return ConnectionState::not_connected();
      if (!base::is_utf8(**content)) return ConnectionState::unreadable();
      return CodexConfig::state(*content, endpoint);
    case AgentClient::claude_code:
      return MCPServersJSON::state(*content, endpoint.name,
                                   MCPServersJSON::HttpForm{endpoint.url(), endpoint.authorization()});
    case AgentClient::claude:
      break;
  }
  return MCPServersJSON::state(*content, endpoint.name,
                               MCPServersJSON::CommandForm{bridge_command, endpoint.bridge_arguments()});
}

SettingsFile::Edit AgentConnections::edit_settings(bool connect, AgentClient client,
                                                   const MCPEndpoint& endpoint) {
  using EditResult = std::expected<FileContent, std::string>;
  if (client == AgentClient::codex) {
    return [connect, endpoint](const FileContent& content) -> EditResult {
      if (!connect && !content) return FileContent();
      if (content && !base::is_utf8(*content)) return std::unexpected("not text");
      auto edited =
          connect ? CodexConfig::add(content, endpoint) : CodexConfig::remove(*content, endpoint.name);
      if (!edited) {
        const auto& problem = edited.error();
        if (problem.kind == CodexConfig::Problem::Kind::not_toml)
          return std::unexpected("not TOML: " + problem.text);
        return std::unexpected("an unusual entry");
      }
      return FileContent(std::move(*edited));
    };
  }
  return [connect, endpoint](const FileContent& content) -> EditResult {
    if (connect) {
      auto added = MCPServersJSON::add(content, endpoint);
      if (!added) return std::unexpected(added.error().text);
      return FileContent(std::move(*added));
    }
    if (!content) return FileContent();
    auto removed = MCPServersJSON::remove(content, endpoint.name);
    if (!removed) return std::unexpected(removed.error().text);
    return *removed;
  };
}

std::optional<Failure> AgentConnections::rewrite_settings(const SettingsFile& file, bool connect,
                                                          AgentClient client, const MCPEndpoint& endpoint) {
  const auto updated = file.update(edit_settings(connect, client, endpoint));
  if (updated) return std::nullopt;
  switch (updated.error().kind) {
    case SettingsFile::Failure::Kind::busy:
      return Failure{Failure::Kind::io, "it kept changing"};
    case SettingsFile::Failure::Kind::broken_link:
      return Failure{Failure::Kind::broken_link, ""};
    case SettingsFile::Failure::Kind::io:
      return Failure{Failure::Kind::io, updated.error().text};
    case SettingsFile::Failure::Kind::edit:
      break;
  }
  return Failure{Failure::Kind::unreadable_settings, ""};
}

std::set<std::string> AgentConnections::claude_code_server_names(const SettingsFile& file) {
  const auto content = file.read();
  return MCPServersJSON::server_names(content ? *content : FileContent());
}

QCoro::Task<> AgentConnections::refresh() {
  QPointer<AgentConnections> self(this);
  const std::int64_t number = ++refreshes_;
  const MCPEndpoint wanted = endpoint();
  std::vector<std::pair<AgentClient, SettingsFile>> files;
  for (AgentClient client : all_agent_clients) files.emplace_back(client, settings_file(client));
  // GCC 12 frees a lambda that is a temporary of a co_await expression twice: the future is made first.
  auto reading = pool_->run([files, wanted] {
    ClientStates states;
    for (const auto& [client, file] : files) states.emplace_back(client, read_state(client, file, wanted));
    return states;
  });
  const ClientStates read = co_await reading;
  if (!self) co_return;

  std::set<AgentClient> found;
  if (claude_app_->is_installed() || item_exists(paths_.claude_folder)) found.insert(AgentClient::claude);
  const auto claude_tool = co_await tools_->locate("claude");
  if (!self) co_return;
  if (claude_tool) found.insert(AgentClient::claude_code);
  bool codex = item_exists(paths_.codex_folder);
  if (!codex) {
    const auto codex_tool = co_await tools_->locate("codex");
    if (!self) co_return;
    codex = codex_tool.has_value();
  }
  if (codex) found.insert(AgentClient::codex);

  if (refreshes_ != number) co_return;  // a later refresh has started: it applies, this one does not
  set_states(std::map<AgentClient, ConnectionState>(read.begin(), read.end()));
  set_installed(std::move(found));
  set_has_checked(true);
  set_outcomes({});
  update_claude_needs_restart();
}

QCoro::Task<> AgentConnections::change(AgentClient client, bool connect) {
  if (working_ || !status_.endpoint()) co_return;
  QPointer<AgentConnections> self(this);
  const MCPEndpoint wanted = endpoint();
  set_working(client);

  std::optional<Failure> failure;
  if (client == AgentClient::claude_code) {
    failure = co_await change_claude_code(connect, wanted);
  } else {
    const SettingsFile file = settings_file(client);
    auto rewriting = pool_->run(
        [file, connect, client, wanted] { return rewrite_settings(file, connect, client, wanted); });
    failure = co_await rewriting;
  }
  if (!self) co_return;
  if (!failure && client == AgentClient::claude) claude_changed_ = now_();

  co_await refresh();
  if (!self) co_return;
  auto outcomes = outcomes_;
  if (failure) {
    outcomes[client] = Outcome{Outcome::Kind::failed, failure};
  } else {
    outcomes[client] =
        Outcome{connect ? Outcome::Kind::connected : Outcome::Kind::disconnected, std::nullopt};
  }
  set_outcomes(std::move(outcomes));
  set_working(std::nullopt);
}

QCoro::Task<std::optional<Failure>> AgentConnections::change_claude_code(bool connect, MCPEndpoint endpoint) {
  QPointer<AgentConnections> self(this);
  const auto tool = co_await tools_->locate("claude");
  if (!tool) co_return Failure{Failure::Kind::not_found, ""};
  const SettingsFile file = settings_file(AgentClient::claude_code);
  auto listing = pool_->run([file] { return claude_code_server_names(file); });
  const std::set<std::string> names = co_await listing;
  if (!self) co_return std::nullopt;
  const bool ours = names.contains(endpoint.name);
  const bool former = names.contains(former_server_name);

  if (connect) {
    if (former) co_await tools_->run(*tool, removal(former_server_name));
    if (!self) co_return std::nullopt;
    const bool fresh =
        state(AgentClient::claude_code) == ConnectionState::not_connected() || (former && !ours);
    if (!fresh) co_await tools_->run(*tool, removal(endpoint.name));
    const ToolRun added = co_await tools_->run(*tool, endpoint.claude_arguments());
    if (added.status != 0) co_return Failure{Failure::Kind::tool, added.output};
    co_return std::nullopt;
  }

  std::optional<Failure> first;
  if (ours || !former) {
    const ToolRun run = co_await tools_->run(*tool, removal(endpoint.name));
    if (run.status != 0 && !first) first = Failure{Failure::Kind::tool, run.output};
  }
  if (former) {
    const ToolRun run = co_await tools_->run(*tool, removal(former_server_name));
    if (run.status != 0 && !first) first = Failure{Failure::Kind::tool, run.output};
  }
  co_return first;
}

QCoro::Task<> AgentConnections::restart_claude() {
  if (is_restarting_claude_) co_return;
  QPointer<AgentConnections> self(this);
  set_is_restarting_claude(true);
  co_await claude_app_->restart();
  if (!self) co_return;
  update_claude_needs_restart();
  set_is_restarting_claude(false);
}

void AgentConnections::update_claude_needs_restart() {
  const auto launched = claude_app_->launch_date();
  set_claude_needs_restart(claude_changed_ && launched && *launched < *claude_changed_);
}

#define KIROVA_CONNECTIONS_SETTER(type, name)     \
  void AgentConnections::set_##name(type value) { \
    if (name##_ == value) return;                 \
    name##_ = std::move(value);                   \
    emit name##_changed();                        \
  }
KIROVA_CONNECTIONS_SETTER(std::set<AgentClient>, installed)
KIROVA_CONNECTIONS_SETTER(bool, has_checked)
using StateMap = std::map<AgentClient, ConnectionState>;
KIROVA_CONNECTIONS_SETTER(StateMap, states)
KIROVA_CONNECTIONS_SETTER(std::optional<AgentClient>, working)
using OutcomeMap = std::map<AgentClient, AgentConnections::Outcome>;
KIROVA_CONNECTIONS_SETTER(OutcomeMap, outcomes)
KIROVA_CONNECTIONS_SETTER(bool, claude_needs_restart)
KIROVA_CONNECTIONS_SETTER(bool, is_restarting_claude)
#undef KIROVA_CONNECTIONS_SETTER

}  // namespace kirova::models::connections
