// Binding the stream port.
#include "engine/stream_listener.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace kirova::engine {

base::Result<StreamListener> bind_stream_listener(std::uint16_t port) {
  auto bind_failed = [port](int number) {
    return base::fail(fmt::format("port {}: {}", port, base::errno_text(number)));
  };
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return bind_failed(errno);
  int yes = 1;
  // A cast stopped a moment ago may leave its port in TIME_WAIT; starting again on it must work.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return bind_failed(errno);
  // The system's largest queue (the kernel caps it at net.core.somaxconn): a connect flood that
  // overflows a short queue stalls the television's own connections by a second each.
  if (::listen(fd.get(), SOMAXCONN) != 0) return bind_failed(errno);

  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    return base::fail(base::errno_error(errno));
  }
  return StreamListener{std::move(fd), ntohs(bound.sin_port)};
}

}  // namespace kirova::engine
