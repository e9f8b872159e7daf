// accept_loop: checks happen on the acceptor thread before any thread or encoder is spent on a peer.
#include "stream/acceptor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/socket.h"
#include "stream/responses.h"

namespace kirova::stream {
namespace {

// Holds one of the open-connection slots while it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {
    ++*open_;
  }
  ~ConnectionSlot() { --*open_; }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& error) {
    base::log("http", fmt::format("connection thread: {}", error.what()));
    return false;
  }
}

void refuse(UniqueFd socket, std::string_view response) {
  (void)base::send_all(socket.get(), response);  // the peer is not served either way
}

}  // namespace

bool may_connect(const engine::IpAddress& peer, const engine::IpAddress& tv_addr) {
  return peer == tv_addr || peer.is_loopback();
}

void accept_loop(UniqueFd listener, std::shared_ptr<const engine::FrameSlot> slot, std::uint32_t fps,
                 std::shared_ptr<engine::StreamTarget> target, std::shared_ptr<const engine::StopFlag> stop,
                 const ServerOptions& options) {
  const ThreadStarter start_thread = options.start_thread ? options.start_thread : start_detached;
  auto open = std::make_shared<std::atomic<std::size_t>>(0);
  while (true) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    UniqueFd socket(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC));
    if (!socket) {
      // Out of descriptors or memory would fail again at once: pause rather than spin.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (stop->load()) return;  // closes the socket, then the listener
    if (!base::set_no_sigpipe(socket.get())) continue;

    const auto peer = engine::IpAddress::from_sockaddr(address);
    if (!peer || !may_connect(*peer, target->tv_addr())) {
      refuse(std::move(socket), FORBIDDEN);
      continue;
    }
    if (open->load() >= options.max_connections) {
      refuse(std::move(socket), UNAVAILABLE);
      continue;
    }
    // The body owns the socket once it runs; a body that never runs leaves it to this loop.
    auto held = std::make_shared<ConnectionSlot>(open);
    const int fd = socket.get();
    auto body = [fd, slot, target, stop, fps, held, connection = options.connection] {
      serve_connection(UniqueFd(fd), slot, target, stop, fps, connection);
    };
    if (start_thread(std::move(body))) socket.release();
  }
}

void acceptor_thread(UniqueFd listener, std::shared_ptr<const engine::FrameSlot> slot, std::uint32_t fps,
                     std::shared_ptr<engine::StreamTarget> target,
                     std::shared_ptr<const engine::StopFlag> stop) {
  accept_loop(std::move(listener), std::move(slot), fps, std::move(target), std::move(stop));
}

void wake_acceptor(std::uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
  if (errno != EINPROGRESS) return;
  pollfd wait{.fd = socket.get(), .events = POLLOUT, .revents = 0};
  ::poll(&wait, 1, 200);
}

}  // namespace kirova::stream
