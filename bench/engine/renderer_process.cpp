// The renderer's process: this program started again, answering on loopback and reporting its URLs
// through a socket that is its standard output.
#include "renderer_process.h"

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
  from_child_.reset(fds[0]);
  deadline_ = base::DeadlineReader(fds[0], std::chrono::steady_clock::now());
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
}

std::optional<std::string> RendererProcess::stream_url(std::chrono::milliseconds limit) {
  return read_line(limit);
}

std::optional<std::string> RendererProcess::read_line(std::chrono::milliseconds limit) {
  deadline_.set_deadline(std::chrono::steady_clock::now() + limit);
  auto line = lines_.read_line(4096);
  // A line cut short (the child ended, or wrote no line feed) is no URL.
  if (!line || !line->ends_with('\n')) return std::nullopt;
  line->pop_back();
  return std::move(*line);
}

}  // namespace kirova::bench
