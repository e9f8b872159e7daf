// The receive time-out is set before every read to what is left of the deadline.
#include "mcp/listen/deadline_reader.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace kirova::listen {

base::Result<std::size_t> DeadlineReader::read(char* buffer, std::size_t size) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return base::fail(base::errno_error(ETIMEDOUT));
    const timeval timeout{.tv_sec = static_cast<time_t>(left.count() / 1000000),
                          .tv_usec = static_cast<suseconds_t>(left.count() % 1000000)};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
      return base::fail(base::errno_error(errno));
    }
    const ssize_t got = ::recv(fd_, buffer, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A time-out that fired a little early is waited out, so a failure always means the deadline passed.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      return base::fail(base::errno_error(errno));
  }
}

}  // namespace kirova::listen
