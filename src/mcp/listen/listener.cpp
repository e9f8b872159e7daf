// Binding in a fixed order (token, wake-up pair, Unix socket, TCP port) and the accept thread. The
// accept thread only accepts: every connection is answered on a thread of its own.
#include "mcp/listen/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <vector>

#include "base/log.h"
#include "base/socket.h"
#include "mcp/listen/heads.h"

namespace kirova::listen {
namespace {

using base::UniqueFd;

constexpr std::size_t MIN_TOKEN_BYTES = 16;
constexpr int PORT_TRIES = 20;
constexpr std::chrono::milliseconds AT_LIMIT_POLL{50};
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};
constexpr timeval HTTP_READ_TIMEOUT{.tv_sec = 30, .tv_usec = 0};

base::Error last_error() { return base::errno_error(errno); }

bool token_is_valid(std::string_view token) {
  if (token.size() < MIN_TOKEN_BYTES) return false;
  for (unsigned char c : token) {
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// Creates the missing folders of `folder` owner-only, so a socket bound inside one we made is
// never reachable by others, not even before its own mode is set.
base::Result<void> make_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return base::fail(last_error());
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return base::fail(last_error());
  if (!S_ISDIR(info.st_mode)) return base::fail(base::errno_error(ENOTDIR));
  return {};
}

sockaddr_un unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// A socket file at the path: a live server there refuses the start; one nobody listens on is
// removed. Only a refused connection proves the socket dead; any other failure is reported.
base::Result<void> clear_dead_socket(const std::filesystem::path& path) {
  const std::string where = path.string();
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return base::fail(last_error().context(fmt::format("checking {}", where)));
  const sockaddr_un address = unix_address(path);
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return base::fail(fmt::format("another copy of Lumetra is already serving AI apps (at {})", where));
  }
  if (errno == ENOENT) return {};  // gone since we looked
  if (errno != ECONNREFUSED) return base::fail(last_error().context(fmt::format("checking {}", where)));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::fail(last_error().context(fmt::format("removing the old {}", where)));
  }
  return {};
}

struct BoundSocket {
  UniqueFd listener;
  FileIdentity identity;
};

base::Result<BoundSocket> bind_unix_socket(const std::filesystem::path& path) {
  const std::string where = path.string();
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return base::fail(fmt::format("{} is too long for a Unix socket (at most {} bytes)", where,
                                  sizeof(sockaddr_un::sun_path) - 1));
  }
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    KIROVA_TRY_CONTEXT(make_private_folders(parent), fmt::format("making {}", parent.string()));
  }

  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return base::fail(fmt::format("{} is in the way: it isn't a socket", where));
    KIROVA_TRY(clear_dead_socket(path));
  } else if (errno != ENOENT) {
    return base::fail(last_error().context(where));
  }

  const std::string context = fmt::format("listening at {}", where);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return base::fail(last_error().context(context));
  const sockaddr_un address = unix_address(path);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return base::fail(last_error().context(context));
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &info) != 0) return base::fail(last_error());
  return BoundSocket{std::move(listener), FileIdentity{info.st_dev, info.st_ino}};
}

// A listening socket on 127.0.0.1:port, or the errno of the failure.
std::expected<UniqueFd, int> listen_tcp(std::uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(errno);
  const int on = 1;
  // A quick restart keeps its port although connections of the last run linger in TIME_WAIT.
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return std::unexpected(errno);
  }
  return listener;
}

std::uint32_t port_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 1;
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  return static_cast<std::uint32_t>(nanos) | 1;
}

// The configured port, or when another program has it, a random one from 30000 to 39999, or at
// last any free port.
base::Result<UniqueFd> bind_tcp(std::uint16_t port) {
  auto first = listen_tcp(port);
  if (first) return std::move(*first);
  if (port == 0 || first.error() != EADDRINUSE) {
    return base::fail(
        base::errno_error(first.error()).context(fmt::format("listening on 127.0.0.1:{}", port)));
  }
  std::uint32_t x = port_seed();
  for (int i = 0; i < PORT_TRIES; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (auto other = listen_tcp(static_cast<std::uint16_t>(30000 + x % 10000))) return std::move(*other);
  }
  auto any = listen_tcp(0);
  if (!any) return base::fail(base::errno_error(any.error()).context("listening on 127.0.0.1"));
  return std::move(*any);
}

base::Result<std::uint16_t> bound_port(int listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return base::fail(last_error());
  return ntohs(address.sin_port);
}

// Runs `body` on a detached thread called `name`; false when no thread could be started (the
// body, and what it holds, is then destroyed unrun).
template <class Body>
bool start_thread(const char* name, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      ::pthread_setname_np(::pthread_self(), name);
      try {
        body();
      } catch (const std::exception& fault) {
        // A connection's fault ends its thread, never the process and the cast with it.
        base::log("mcp", fmt::format("{} ended: {}", name, fault.what()));
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The next queued connection (blocking, as accepted sockets don't inherit O_NONBLOCK), or none
// when the queue is empty or accepting failed.
std::optional<UniqueFd> next_connection(int listener) {
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    base::log("mcp", "accept: " + base::errno_text(errno));
    std::this_thread::sleep_for(ACCEPT_PAUSE);  // out of descriptors would fail again at once
    return std::nullopt;
  }
}

void accept_sessions(const AcceptContext& context) {
  while (auto connection = next_connection(context.unix_socket.get())) {
    if (!base::set_no_sigpipe(connection->get())) continue;
    const std::uint64_t id = context.sockets->next_id();
    if (!context.sockets->add(id, connection->get())) continue;
    SocketSession session{context.handler,        context.sockets, id,
                          std::move(*connection), context.budget,  context.socket_idle};
    if (!start_thread("mcp-session",
                      [session = std::move(session)]() mutable { serve_socket(std::move(session)); })) {
      context.sockets->remove(id);
    }
  }
}

// New connections join the heads being read; none take a slot yet.
void accept_http(const AcceptContext& context, PendingHeads& heads) {
  while (!heads.full()) {
    auto connection = next_connection(context.tcp.get());
    if (!connection) return;
    if (!base::set_no_sigpipe(connection->get())) continue;
    ::setsockopt(connection->get(), SOL_SOCKET, SO_RCVTIMEO, &HTTP_READ_TIMEOUT, sizeof HTTP_READ_TIMEOUT);
    heads.add(std::move(*connection), std::chrono::steady_clock::now());
  }
}

// Whole heads take the free slots in the order they arrived.
void start_arrived(const AcceptContext& context, PendingHeads& heads) {
  while (*context.http_slots < MAX_HTTP_CONNECTIONS) {
    auto head = heads.next_arrived();
    if (!head) return;
    HttpConnection http{.token = context.token,
                        .slot = HttpSlot(context.http_slots),
                        .handler = context.handler,
                        .stream = std::move(head->stream),
                        .port = context.port,
                        .timings = context.timings,
                        .budget = context.budget,
                        .start = head->start,
                        .received = std::move(head->received)};
    start_thread("mcp-http", [http = std::move(http)]() mutable { serve_http(std::move(http)); });
  }
}

}  // namespace

void accept_loop(AcceptContext context) {
  if (!set_nonblocking(context.tcp.get()) ||
      (context.unix_socket && !set_nonblocking(context.unix_socket.get()))) {
    base::log("mcp", "not listening: " + base::errno_text(errno));
    return;
  }
  PendingHeads heads(context.timings.head);
  std::vector<pollfd> entries;
  while (true) {
    // With as many heads waiting as it holds, the TCP listener leaves the poll set, so new clients stay
    // in the backlog instead of spinning the loop. Whole heads waiting for a slot poll on a short time-out
    // that notices one coming free; a head being read wakes the loop when its time runs out.
    entries.assign({{.fd = context.wake.get(), .events = POLLIN, .revents = 0}});
    if (context.unix_socket)
      entries.push_back({.fd = context.unix_socket.get(), .events = POLLIN, .revents = 0});
    if (!heads.full()) entries.push_back({.fd = context.tcp.get(), .events = POLLIN, .revents = 0});
    heads.add_poll_entries(entries);
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> wait = heads.time_to_next_deadline(now);
    if (heads.waiting_for_slot() && (!wait || *wait > AT_LIMIT_POLL)) wait = AT_LIMIT_POLL;
    const int timeout =
        wait ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()) : -1;
    const int ready = ::poll(entries.data(), entries.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      base::log("mcp", "poll: " + base::errno_text(errno));
      return;
    }
    if (entries[0].revents != 0) return;
    if (context.unix_socket) accept_sessions(context);
    accept_http(context, heads);
    heads.read_available(std::chrono::steady_clock::now());
    start_arrived(context, heads);
  }
}

base::Result<std::unique_ptr<Listener>> Listener::bind(
    std::shared_ptr<const mcp::TextHandler> handler, const std::optional<std::filesystem::path>& socket_path,
    std::uint16_t port, std::string_view token, const ListenOptions& options) {
  if (!token_is_valid(token)) return base::fail("the token should be at least 16 visible ASCII characters");

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return base::fail(last_error());
  UniqueFd wake(pair[0]), wake_read(pair[1]);
  if (!base::set_no_sigpipe(wake.get()))
    return base::fail("couldn't set SO_NOSIGPIPE on the server's own socket pair");

  std::unique_ptr<Listener> listener(new Listener());
  UniqueFd unix_socket;
  if (socket_path) {
    BoundSocket bound = KIROVA_TRY(bind_unix_socket(*socket_path));
    unix_socket = std::move(bound.listener);
    listener->socket_path_ = socket_path;
    listener->socket_identity_ = bound.identity;
  }
  UniqueFd tcp = KIROVA_TRY(bind_tcp(port));
  listener->port_ = KIROVA_TRY(bound_port(tcp.get()));
  listener->sockets_ = std::make_shared<McpSockets>();

  AcceptContext context{.token = std::string(token),
                        .http_slots = std::make_shared<std::atomic<std::size_t>>(0),
                        .tcp = std::move(tcp),
                        .port = listener->port_,
                        .handler = std::move(handler),
                        .sockets = listener->sockets_,
                        .unix_socket = std::move(unix_socket),
                        .wake = std::move(wake_read),
                        .timings = options.http,
                        .budget = std::make_shared<mcp::MessageBudget>(options.message_budget),
                        .socket_idle = options.socket_idle};
  try {
    listener->accept_thread_ = std::thread([context = std::move(context)]() mutable {
      ::pthread_setname_np(::pthread_self(), "mcp");
      accept_loop(std::move(context));
    });
  } catch (const std::system_error& error) {
    return base::fail(error.code().message());
  }
  listener->wake_ = std::move(wake);
  return listener;
}

Listener::~Listener() { stop(); }

void Listener::stop() {
  std::thread accept_thread;
  {
    std::lock_guard lock(mutex_);
    accept_thread = std::move(accept_thread_);
  }
  if (!accept_thread.joinable()) return;
  (void)base::send_all(wake_.get(), "x");
  accept_thread.join();
  sockets_->shut_down_all();
  if (socket_path_) {
    struct stat info {};
    if (::lstat(socket_path_->c_str(), &info) == 0 && info.st_dev == socket_identity_.device &&
        info.st_ino == socket_identity_.inode) {
      ::unlink(socket_path_->c_str());
    }
  }
}

std::optional<std::filesystem::path> default_socket_path() {
  const auto absolute = [](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
  };
  if (auto runtime = absolute("XDG_RUNTIME_DIR")) return *runtime / "lumetra" / "mcp.sock";
  if (auto data = absolute("XDG_DATA_HOME")) return *data / "lumetra" / "mcp.sock";
  if (auto home = absolute("HOME")) return *home / ".local" / "share" / "lumetra" / "mcp.sock";
  return std::nullopt;
}

}  // namespace kirova::listen
