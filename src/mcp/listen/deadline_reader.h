// Reads from a socket until a deadline: each read waits only for the time that is left, so a
// slow or silent client can hold a connection for a bounded time.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/error.h"
#include "base/reader.h"

namespace kirova::listen {

using Clock = std::chrono::steady_clock;

class DeadlineReader {
 public:
  DeadlineReader(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Like recv(2); fails with a time-out once the deadline has passed.
  base::Result<std::size_t> read(char* buffer, std::size_t size);

  // This reader as a BufferedReader's source; it must outlive the buffered reader.
  base::BufferedReader::Source source() {
    return [this](char* buffer, std::size_t size) { return read(buffer, size); };
  }

 private:
  int fd_;
  Clock::time_point deadline_;
};

}  // namespace kirova::listen
