// Two network namespaces of a test's own, joined by a veth pair on 192.0.2.0/24, so a real
// renderer and our side talk (multicast included) without any traffic leaving them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kirova::dlna::testing {

// Runs a program to its end with its output discarded; its exit status, or -1.
int run_program(const std::vector<std::string>& argv);

class NetnsPair {
 public:
  // Makes both namespaces; none (with the reason in `why`) when the system won't.
  static std::unique_ptr<NetnsPair> make(std::string* why);
  ~NetnsPair();

  // The renderer's side is 192.0.2.1 on `renderer_if`, ours 192.0.2.2.
  std::string renderer_ns, our_ns, renderer_if, our_if;

  // Runs `body` on a thread of its own that has entered `ns`, so sockets it opens live there;
  // false (and `body` not run) when the thread cannot enter it.
  static bool run_in(const std::string& ns, const std::function<void()>& body);

 private:
  NetnsPair() = default;
};

// A child process, ended with SIGTERM (then SIGKILL) when this goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& log_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace kirova::dlna::testing
