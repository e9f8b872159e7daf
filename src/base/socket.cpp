// Socket writes without SIGPIPE.
#include "base/socket.h"

#include <sys/socket.h>

#include <cerrno>

#include "base/log.h"

namespace kirova::base {

bool set_no_sigpipe(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0) return true;
  int number = errno;
  if (number != EINVAL) log("http", "SO_NOSIGPIPE: " + errno_text(number));
  return false;
}

int send_all_errno(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return 0;
}

Result<void> send_all(int fd, std::string_view bytes) {
  if (int error = send_all_errno(fd, bytes)) return fail(errno_error(error));
  return {};
}

}  // namespace kirova::base
