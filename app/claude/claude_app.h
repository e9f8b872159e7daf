// The Claude desktop app on Linux: found through its desktop entry or its configuration folder, its
// running processes and start times through /proc, restarted by SIGTERM and a detached start of the entry.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/claude/desktop_entry.h"
#include "models/async.h"
#include "models/connections/agent_connections.h"

namespace kirova::app::claude {

// The desktop entry names Linux builds of the app install under.
inline const std::vector<std::string> claude_desktop_ids = {"claude-desktop.desktop",
                                                            "com.anthropic.claudefordesktop.desktop"};

class LinuxClaudeApp final : public models::connections::ClaudeApp {
 public:
  LinuxClaudeApp(Environment environment, std::filesystem::path config_folder,
                 std::shared_ptr<models::Clock> clock, std::vector<std::string> ids = claude_desktop_ids);

  bool is_installed() const override;
  std::optional<models::connections::WallTime> launch_date() const override;
  // Asks every running instance to quit (checking every 0.2 s, for a minute at most), then starts the entry.
  QCoro::Task<> restart() override;

 private:
  Environment environment_;
  std::filesystem::path config_folder_;
  std::shared_ptr<models::Clock> clock_;
  std::vector<std::string> ids_;
};

}  // namespace kirova::app::claude
