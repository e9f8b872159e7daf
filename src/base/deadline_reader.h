// Reading from a socket until a deadline: each wait lasts only for the time that is left, so a slow or
// silent peer can hold a connection for a bounded time. Each caller words a time-out and an OS error.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <utility>

#include "base/error.h"
#include "base/reader.h"

namespace kirova::base {

using OsErrorWording = Error (*)(int number);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT); past the deadline fails with `timed_out`.
Result<void> wait_until_ready(int fd, short events, std::chrono::steady_clock::time_point deadline,
                              const Error& timed_out, OsErrorWording os_error = errno_error);

class DeadlineReader {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineReader(int fd, Clock::time_point deadline, Error timed_out = errno_error(ETIMEDOUT),
                 OsErrorWording os_error = errno_error)
      : fd_(fd), deadline_(deadline), timed_out_(std::move(timed_out)), os_error_(os_error) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Like recv(2) (0 at the end of the stream); fails once the deadline has passed. Blocking and
  // non-blocking sockets alike.
  Result<std::size_t> read(char* buffer, std::size_t size);

  // This reader as a BufferedReader's source; it must outlive the buffered reader.
  BufferedReader::Source source() {
    return [this](char* buffer, std::size_t size) { return read(buffer, size); };
  }

 private:
  int fd_;
  Clock::time_point deadline_;
  Error timed_out_;
  OsErrorWording os_error_;
};

}  // namespace kirova::base
