// Finding and running the AI apps' command-line tools: the search path from the user's login shell and the
// usual tool folders, and a runner with no input, one private log for all output and a time limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/async.h"

namespace kirova::models::connections {

struct ToolRun {
  std::int32_t status = -1;  // the exit code, or the signal that ended it; -1 when it did not start
  std::string output;        // standard output and standard error as written, invalid UTF-8 replaced
  bool operator==(const ToolRun&) const = default;
};

// What the connections model needs of the tools; neither operation fails.
class AgentTools {
 public:
  virtual ~AgentTools() = default;
  virtual QCoro::Task<std::optional<std::filesystem::path>> locate(std::string name) = 0;
  virtual QCoro::Task<ToolRun> run(std::filesystem::path tool, std::vector<std::string> arguments) = 0;
};

using Environment = std::map<std::string, std::string>;
Environment own_environment();

// Runs one program with exactly `environment`, stdin from /dev/null and stdout and stderr into one
// private log file; past `limit` it gets SIGTERM, and SIGKILL 2 s later. Waits on the main loop.
QCoro::Task<ToolRun> execute(std::filesystem::path program, std::vector<std::string> arguments,
                             Environment environment, Duration limit, std::shared_ptr<Clock> clock);

// Runs one program with all of its standard streams on /dev/null and waits for it to end; its status as
// `execute` gives it (-1 when it did not start). For starts that hand a program over to the desktop.
QCoro::Task<std::int32_t> run_quietly(std::filesystem::path program, std::vector<std::string> arguments,
                                      Environment environment);

class ShellTools final : public AgentTools {
 public:
  ShellTools(std::string shell, std::filesystem::path home, std::shared_ptr<Clock> clock,
             Environment environment = own_environment());

  // Computed on first use, from the login shell's PATH and the usual folders, then kept.
  QCoro::Task<std::vector<std::string>> search_path();
  QCoro::Task<std::optional<std::filesystem::path>> locate(std::string name) override;
  QCoro::Task<ToolRun> run(std::filesystem::path tool, std::vector<std::string> arguments) override;

 private:
  std::vector<std::string> version_folders() const;
  // The shell's list followed by the home, version and system folders it does not hold yet.
  std::vector<std::string> folders_after(std::vector<std::string> path) const;

  std::string shell_;
  std::filesystem::path home_;
  std::shared_ptr<Clock> clock_;
  Environment environment_;
  std::optional<std::vector<std::string>> search_path_;
};

// Orders names by their digit runs' values, everything else byte by byte ("20.11.0" after "9.11.2").
bool numeric_less(const std::string& a, const std::string& b);

}  // namespace kirova::models::connections
