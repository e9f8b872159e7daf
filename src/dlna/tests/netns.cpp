// Network namespaces and child processes for the renderer test.
#include "netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// `spawn` hands this to each child, so programs started here inherit the test's environment unless
// their command line clears it.
extern char** environ;

namespace kirova::dlna::testing {
namespace {

// Starts a program without waiting for it and returns its pid, or -1. The caller has to reap the
// child.
pid_t spawn(const std::vector<std::string>& argv, const std::string& output) {
  std::vector<char*> args;
  // The pointers refer to the strings in `argv`, which outlive the call; the cast only satisfies
  // the C signature.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the earlier output when a program is started again on the same log.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in the order added, so stderr must be duplicated after stdout is opened to
  // land in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

int run_program(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, "/dev/null");
  if (pid < 0) return -1;
  int status = 0;
  // A program ended by a signal has no exit status and counts as -1, like one that never started.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::unique_ptr<NetnsPair> NetnsPair::make(std::string* why) {
  // With pid 4242 the names are "kdlna4242r" and "kdr4242", short enough for Linux's limit of 15
  // characters on interface names. They depend on the pid alone, so a process can have one pair at
  // a time.
  auto tag = std::to_string(::getpid());
  std::unique_ptr<NetnsPair> pair(new NetnsPair());
  pair->renderer_ns = "kdlna" + tag + "r";
  pair->our_ns = "kdlna" + tag + "o";
  pair->renderer_if = "kdr" + tag;
  pair->our_if = "kdo" + tag;
  // The order matters: both namespaces must exist before the link ends move in, a move drops an
  // interface's addresses, and a route needs its link up. The multicast routes are there because
  // neither namespace has a default route.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "netns", "add", pair->renderer_ns},
      {"ip", "netns", "add", pair->our_ns},
      {"ip", "link", "add", pair->renderer_if, "type", "veth", "peer", "name", pair->our_if},
      {"ip", "link", "set", pair->renderer_if, "netns", pair->renderer_ns},
      {"ip", "link", "set", pair->our_if, "netns", pair->our_ns},
      {"ip", "-n", pair->renderer_ns, "addr", "add", "192.0.2.1/24", "dev", pair->renderer_if},
      {"ip", "-n", pair->our_ns, "addr", "add", "192.0.2.2/24", "dev", pair->our_if},
      {"ip", "-n", pair->renderer_ns, "link", "set", pair->renderer_if, "up"},
      {"ip", "-n", pair->our_ns, "link", "set", pair->our_if, "up"},
      {"ip", "-n", pair->renderer_ns, "link", "set", "lo", "up"},
      {"ip", "-n", pair->our_ns, "link", "set", "lo", "up"},
      {"ip", "-n", pair->renderer_ns, "route", "add", "224.0.0.0/4", "dev", pair->renderer_if},
      {"ip", "-n", pair->our_ns, "route", "add", "224.0.0.0/4", "dev", pair->our_if},
  };
  for (const auto& step : steps) {
    // The first failure ends the setup, as later steps build on earlier ones.
    if (run_program(step) != 0) {
      std::string command;
      for (const auto& word : step) command += (command.empty() ? "" : " ") + word;
      *why = "\"" + command + "\" failed";
      return nullptr;  // the destructor removes what was made
    }
  }
  return pair;
}

NetnsPair::~NetnsPair() {
  // Deleting a namespace also removes its end of the veth pair, and with it the other end.
  run_program({"ip", "netns", "del", renderer_ns});
  run_program({"ip", "netns", "del", our_ns});
  // Matters when setup stopped before the link was moved; otherwise it fails, and the result is
  // ignored.
  run_program({"ip", "link", "del", renderer_if});
}

bool NetnsPair::run_in(const std::string& ns, const std::function<void()>& body) {
  bool entered = false;
  // `setns` changes the calling thread alone, so the caller stays in its own namespace. The join
  // below keeps the captured references valid.
  std::thread thread([&] {
    int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    if (entered) body();  // never in the machine's own namespace
  });
  thread.join();
  return entered;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_path)
    : pid_(spawn(argv, log_path)) {}

ChildProcess::~ChildProcess() {
  // Needed for a failed start: `kill` with -1 would signal every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Up to 40 waits of 50 ms, about 2 seconds, to end by itself. The `waitpid` that sees it end
  // also reaps it.
  for (int i = 0; i < 40; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace kirova::dlna::testing
