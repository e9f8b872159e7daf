// accept_loop: checks happen on the acceptor thread before any thread or encoder is spent on a peer.
#include "stream/acceptor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/socket.h"
#include "stream/responses.h"

namespace kirova::stream {
namespace {

// The open connections, oldest first. The acceptor counts them against the cap and, for the
// television, ends the oldest stream to make room; each connection leaves when its thread ends.
class ConnectionTable {
 public:
  struct Entry {
    std::uint64_t order = 0;
    UniqueFd socket;  // a second handle, so an eviction can shut the connection down while it lives
    bool stream = false;
    bool evicted = false;
  };

  // One entry; the returned order identifies it.
  std::uint64_t add(UniqueFd socket) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{.order = ++last_order_, .socket = std::move(socket)});
    return last_order_;
  }
  void remove(std::uint64_t order) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.order == order; });
  }
  void mark_stream(std::uint64_t order) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      if (entry.order == order) entry.stream = true;
    }
  }

  // Connections that hold a slot: evicted ones are ending and no longer count against the cap.
  std::size_t open() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count(entries_, false, &Entry::evicted));
  }

  // Shuts down the oldest stream (else the oldest connection) to free a slot; false when nothing can
  // go, or when `max_ending` evicted connections have not ended yet (what a burst may hold is bounded).
  bool evict_oldest(std::size_t max_ending) {
    std::lock_guard lock(mutex_);
    if (static_cast<std::size_t>(std::ranges::count(entries_, true, &Entry::evicted)) >= max_ending) {
      return false;
    }
    Entry* victim = nullptr;
    for (Entry& entry : entries_) {
      if (entry.evicted) continue;
      if (entry.stream && (!victim || !victim->stream)) victim = &entry;
      if (!victim) victim = &entry;
    }
    if (!victim) return false;
    victim->evicted = true;
    ::shutdown(victim->socket.get(), SHUT_RDWR);  // its blocked read or write fails, and its thread ends
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t last_order_ = 0;
  std::vector<Entry> entries_;  // in the order they were accepted
};

// Holds a connection's entry while its thread lives.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ConnectionTable> table, UniqueFd second)
      : table_(std::move(table)), order_(table_->add(std::move(second))) {}
  ~ConnectionSlot() {
    table_->remove(order_);
    // The connection's encoder and buffers are gone: hand freed memory back, so a burst of
    // connections leaves no lasting rise.
    ::malloc_trim(0);
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

  void mark_stream() { table_->mark_stream(order_); }

 private:
  std::shared_ptr<ConnectionTable> table_;
  std::uint64_t order_;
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
  auto table = std::make_shared<ConnectionTable>();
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
    const engine::IpAddress tv_addr = target->tv_addr();
    if (!peer || !may_connect(*peer, tv_addr)) {
      refuse(std::move(socket), FORBIDDEN);
      continue;
    }
    // Idle or stuck peers may take every slot; the television, whose stream is the cast, replaces
    // the oldest of them.
    if (table->open() >= options.max_connections &&
        !(*peer == tv_addr && table->evict_oldest(options.max_connections))) {
      refuse(std::move(socket), UNAVAILABLE);
      continue;
    }
    UniqueFd second(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
    if (!second) {
      refuse(std::move(socket), UNAVAILABLE);
      continue;
    }
    // The body owns the socket once it runs; a body that never runs leaves it to this loop.
    auto held = std::make_shared<ConnectionSlot>(table, std::move(second));
    ConnectionOptions connection = options.connection;
    connection.on_stream = [held] { held->mark_stream(); };
    const int fd = socket.get();
    auto body = [fd, slot, target, stop, fps, held, connection = std::move(connection)] {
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
