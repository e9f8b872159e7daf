// The model behind the make-faces sheet: which AI apps are here, what their settings say about the face
// tools server, connecting and disconnecting one at a time, and restarting the Claude app after a change.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "models/async.h"
#include "models/connections/connection_state.h"
#include "models/connections/face_server.h"
#include "models/connections/settings_rewrite.h"
#include "models/connections/shell_tools.h"

namespace kirova::models::connections {

enum class AgentClient { claude, claude_code, codex };
inline constexpr AgentClient all_agent_clients[] = {AgentClient::claude, AgentClient::claude_code,
                                                    AgentClient::codex};
// "claude", "claudeCode", "codex".
const char* raw_value(AgentClient client);
std::optional<AgentClient> agent_client(std::string_view raw);

using WallTime = std::chrono::system_clock::time_point;

// What the model needs of the Claude desktop app.
class ClaudeApp {
 public:
  virtual ~ClaudeApp() = default;
  virtual bool is_installed() const = 0;
  // When the running app was started; none when it is not running.
  virtual std::optional<WallTime> launch_date() const = 0;
  // Quits the app and opens it again; returns when done.
  virtual QCoro::Task<> restart() = 0;
};

// Where each app keeps its settings on Linux.
struct AgentPaths {
  std::filesystem::path claude_folder;     // the Claude app's configuration folder
  std::filesystem::path claude_code_file;  // Claude Code's user settings
  std::filesystem::path codex_folder;      // Codex's home
  // $XDG_CONFIG_HOME/Claude (else ~/.config/Claude), ~/.claude.json, $CODEX_HOME (else ~/.codex).
  static AgentPaths for_home(const std::filesystem::path& home, const Environment& environment);
  std::filesystem::path claude_settings() const { return claude_folder / "claude_desktop_config.json"; }
  std::filesystem::path codex_settings() const { return codex_folder / "config.toml"; }
};

class AgentConnections final : public QObject {
  Q_OBJECT

 public:
  struct Failure {
    enum class Kind { tool, io, unreadable_settings, not_found, broken_link };
    Kind kind;
    std::string text;  // the command's output for tool, the file error's text for io
    bool operator==(const Failure&) const = default;
  };
  struct Outcome {
    enum class Kind { failed, connected, disconnected };
    Kind kind;
    std::optional<Failure> failure;
    bool operator==(const Outcome&) const = default;
  };

  AgentConnections(
      FaceServerStatus status, std::string name, AgentPaths paths, std::shared_ptr<AgentTools> tools,
      std::shared_ptr<ClaudeApp> claude_app, std::shared_ptr<BlockingPool> pool,
      std::function<WallTime()> now = [] { return std::chrono::system_clock::now(); },
      QObject* parent = nullptr);

  const FaceServerStatus& status() const { return status_; }
  // The server's status once it is known (it starts after the token is read); the states are read again.
  void set_status(FaceServerStatus status);
  const std::set<AgentClient>& installed() const { return installed_; }
  bool has_checked() const { return has_checked_; }
  const std::map<AgentClient, ConnectionState>& states() const { return states_; }
  const std::optional<AgentClient>& working() const { return working_; }
  const std::map<AgentClient, Outcome>& outcomes() const { return outcomes_; }
  bool claude_needs_restart() const { return claude_needs_restart_; }
  bool is_restarting_claude() const { return is_restarting_claude_; }

  ConnectionState state(AgentClient client) const;
  SettingsFile settings_file(AgentClient client) const;

  QCoro::Task<> refresh();
  QCoro::Task<> connect(AgentClient client) { return change(client, true); }
  QCoro::Task<> disconnect(AgentClient client) { return change(client, false); }
  QCoro::Task<> restart_claude();

  // The steps that run off the main thread, open for tests.
  static ConnectionState read_state(AgentClient client, const SettingsFile& file,
                                    const MCPEndpoint& endpoint);
  static SettingsFile::Edit edit_settings(bool connect, AgentClient client, const MCPEndpoint& endpoint);
  static std::optional<Failure> rewrite_settings(const SettingsFile& file, bool connect, AgentClient client,
                                                 const MCPEndpoint& endpoint);
  static std::set<std::string> claude_code_server_names(const SettingsFile& file);

 signals:
  void status_changed();
  void installed_changed();
  void has_checked_changed();
  void states_changed();
  void working_changed();
  void outcomes_changed();
  void claude_needs_restart_changed();
  void is_restarting_claude_changed();

 private:
  QCoro::Task<> change(AgentClient client, bool connect);
  QCoro::Task<std::optional<Failure>> change_claude_code(bool connect, MCPEndpoint endpoint);
  MCPEndpoint endpoint() const;
  void update_claude_needs_restart();

  void set_installed(std::set<AgentClient> value);
  void set_has_checked(bool value);
  void set_states(std::map<AgentClient, ConnectionState> value);
  void set_working(std::optional<AgentClient> value);
  void set_outcomes(std::map<AgentClient, Outcome> value);
  void set_claude_needs_restart(bool value);
  void set_is_restarting_claude(bool value);

  FaceServerStatus status_;
  const std::string name_;
  const AgentPaths paths_;
  std::shared_ptr<AgentTools> tools_;
  std::shared_ptr<ClaudeApp> claude_app_;
  std::shared_ptr<BlockingPool> pool_;
  std::function<WallTime()> now_;

  std::set<AgentClient> installed_;
  bool has_checked_ = false;
  std::map<AgentClient, ConnectionState> states_;
  std::optional<AgentClient> working_;
  std::map<AgentClient, Outcome> outcomes_;
  bool claude_needs_restart_ = false;
  std::optional<WallTime> claude_changed_;
  bool is_restarting_claude_ = false;
  std::int64_t refreshes_ = 0;
};

}  // namespace kirova::models::connections
