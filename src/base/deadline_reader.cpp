// The wait is poll(2) with what is left of the deadline; the read after it never blocks, so a socket
// that turned out to have nothing goes back to waiting.
#include "base/deadline_reader.h"

#include <sys/socket.h>

#include <cerrno>

namespace kirova::base {

Result<void> wait_until_ready(int fd, short events, std::chrono::steady_clock::time_point deadline,
                              const Error& timed_out, OsErrorWording os_error) {
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return fail(timed_out);
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return fail(os_error(errno));
  }
}

Result<std::size_t> DeadlineReader::read(char* buffer, std::size_t size) {
  while (true) {
    KIROVA_TRY(wait_until_ready(fd_, POLLIN, deadline_, timed_out_, os_error_));
    const ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return fail(os_error_(errno));
  }
}

}  // namespace kirova::base
