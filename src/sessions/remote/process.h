// A child process started from an argument vector (never through a shell) with its three standard streams on
// pipes, for the ssh runs of the host links.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kirova::sessions::remote {

// Owns one descriptor; closes it when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

struct PipedChild {
  pid_t pid = -1;
  UniqueFd in;   // the child's standard input
  UniqueFd out;  // its standard output
  UniqueFd err;  // its standard error
};

// Starts `argv[0]`, found through the search path, with the environment of this process. The error is the
// system's text ("No such file or directory").
base::Result<PipedChild> spawn_piped(const std::vector<std::string>& argv);

// Waits for the process to end (retrying on interruption); the wait status, or -1 when waiting failed.
int wait_exit(pid_t pid);

// Writes all of `bytes` to a pipe without the broken-pipe signal ending the program; false on any failure.
bool write_pipe(int fd, std::string_view bytes);

}  // namespace kirova::sessions::remote
