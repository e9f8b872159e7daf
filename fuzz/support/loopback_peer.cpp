// The one-shot loopback peer and the pre-filled socket pair the socket-reading fuzz targets use.
#include "loopback_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace kirova::fuzz {
namespace {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::string answer) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that no client will answer
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackPeer::url(std::string_view path) const {
  if (listener_ < 0) return {};
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackPeer::serve() {
  int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  // Read the request head (the client sends all of it before it reads), at most a few seconds.
  std::string head;
  char buffer[4096];
  pollfd wait{connection, POLLIN, 0};
  while (head.find("\r\n\r\n") == std::string::npos && ::poll(&wait, 1, 5000) > 0) {
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  send_all(connection, answer_);
  ::shutdown(connection, SHUT_WR);
  // Once the client has closed its end, an abortive close leaves neither end in TIME_WAIT: at thousands of
  // executions a second, those would use up the machine's ephemeral ports under every other test.
  wait.events = POLLIN;
  while (::poll(&wait, 1, 10000) > 0) {
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
  }
  linger abort{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(connection);
}

int socket_holding(std::string_view bytes) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  // Room for the whole input, so sending never waits for a reader.
  int room = static_cast<int>(bytes.size() * 2 + 65536);
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  bool sent = send_all(pair[0], bytes);
  ::close(pair[0]);
  if (!sent) {
    ::close(pair[1]);
    return -1;
  }
  return pair[1];
}

}  // namespace kirova::fuzz
