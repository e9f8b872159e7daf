// The renderer's process: this program started again, answering on loopback and reporting its URLs
// through a socket that is its standard output.
#include "renderer_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>
#include <vector>

#include "base/socket.h"
#include "engine/tests/fake_renderer.h"

namespace kirova::bench {

void serve_renderer(int out) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  {
    engine::testing::FakeRenderer renderer;
    if (base::send_all(out, renderer.description_url() + "\n")) {
      std::string uri;
      while ((uri = renderer.uri()).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)base::send_all(out, uri + "\n");
      ::pause();
    }
  }
  ::_exit(0);
}

RendererProcess::RendererProcess(const std::string& flag) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  from_child_ = fds[0];
  // A preloaded profiler watches the cast, not the renderer.
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with("LD_PRELOAD=")) env.push_back(*entry);
  }
  env.push_back(nullptr);
  std::string program = "/proc/self/exe", argument = flag;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (pid_ < 0) return;
  if (auto url = read_line(std::chrono::seconds(30))) description_url_ = *url;
}

RendererProcess::~RendererProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (from_child_ >= 0) ::close(from_child_);
}

std::optional<std::string> RendererProcess::stream_url(std::chrono::milliseconds limit) {
  return read_line(limit);
}

std::optional<std::string> RendererProcess::read_line(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{from_child_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    ssize_t got = ::read(from_child_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace kirova::bench
