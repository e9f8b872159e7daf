// The Linux Claude app adapter. Each instance is held by a pidfd from the moment it is listed, so the
// quit request and the checks reach that process and never one that took its pid later.
#include "app/claude/claude_app.h"

#include <poll.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "app/claude/processes.h"

namespace kirova::app::claude {

namespace {

constexpr int max_waits = 300;
constexpr models::Duration check_every = std::chrono::milliseconds(200);

// A pidfd that closes with the value.
struct ProcessHandle {
  int fd = -1;
  explicit ProcessHandle(pid_t pid) : fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ProcessHandle(ProcessHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  ProcessHandle(const ProcessHandle&) = delete;
  ~ProcessHandle() {
    if (fd >= 0) ::close(fd);
  }
  bool terminate() const { return ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0; }
  // A pidfd becomes readable once its process has ended.
  bool ended() const {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0;
  }
};

bool all_ended(const std::vector<ProcessHandle>& handles) {
  return std::all_of(handles.begin(), handles.end(), [](const ProcessHandle& h) { return h.ended(); });
}

}  // namespace

LinuxClaudeApp::LinuxClaudeApp(Environment environment, std::filesystem::path config_folder,
                               std::shared_ptr<models::Clock> clock, std::vector<std::string> ids)
    : environment_(std::move(environment)),
      config_folder_(std::move(config_folder)),
      clock_(std::move(clock)),
      ids_(std::move(ids)) {}

bool LinuxClaudeApp::is_installed() const {
  std::error_code error;
  return find_desktop_entry(ids_, environment_).has_value() ||
         std::filesystem::is_directory(config_folder_, error);
}

std::optional<models::connections::WallTime> LinuxClaudeApp::launch_date() const {
  const auto entry = find_desktop_entry(ids_, environment_);
  if (!entry) return std::nullopt;
  std::optional<models::connections::WallTime> latest;
  for (const auto& process : running(entry->command.front())) {
    if (!latest || process.started > *latest) latest = process.started;
  }
  return latest;
}

QCoro::Task<> LinuxClaudeApp::restart() {
  const auto entry = find_desktop_entry(ids_, environment_);
  if (!entry) co_return;
  // The list is taken once: an instance someone starts meanwhile is neither asked nor waited for.
  std::vector<ProcessHandle> handles;
  for (const auto& process : running(entry->command.front())) {
    ProcessHandle handle(process.pid);
    if (handle.fd >= 0 && handle.terminate()) handles.push_back(std::move(handle));
  }
  int waits = 0;
  while (!all_ended(handles)) {
    if (waits == max_waits) co_return;  // still running after a minute: it is left as it is
    models::CancelToken never;
    co_await clock_->sleep(check_every, never);
    ++waits;
  }
  // Started in a session of its own, so it outlives us; setsid's own process ends at once.
  std::vector<std::string> words = entry->command;
  words.insert(words.begin(), std::string("--fork"));
  co_await models::connections::run_quietly("/usr/bin/setsid", std::move(words), environment_);
}

}  // namespace kirova::app::claude
