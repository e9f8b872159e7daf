// A session reads through a duplicate of its own and writes to the stream; the table's duplicate
// belongs to stop, whose shutdown ends the session's blocked read with end of stream.
#include "mcp/listen/sessions.h"

#include <fcntl.h>

#include <fmt/format.h>
#include <sys/socket.h>
#include <new>

#include "base/log.h"
#include "base/reader.h"
#include "base/socket.h"

namespace kirova::listen {

bool McpSockets::add(std::uint64_t id, int fd) {
  std::lock_guard lock(mutex_);
  if (table_.size() >= MAX_SOCKET_SESSIONS) {
    base::log("mcp", fmt::format("{} sessions open already; closing a new one", MAX_SOCKET_SESSIONS));
    return false;
  }
  base::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return false;
  table_[id] = std::move(copy);
  return true;
}

void McpSockets::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  table_.erase(id);
}

void McpSockets::shut_down_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, fd] : table_) ::shutdown(fd.get(), SHUT_RDWR);
  table_.clear();
}

std::size_t McpSockets::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

void serve_socket(SocketSession session) {
  base::UniqueFd read_end(::fcntl(session.stream.get(), F_DUPFD_CLOEXEC, 0));
  if (read_end) {
    base::BufferedReader reader(base::fd_source(read_end.get()), 8192);
    const int stream = session.stream.get();
    base::Result<void> served;
    try {
      served = mcp::serve_lines(
          *session.handler, reader,
          [stream](std::string_view bytes) { return base::send_all(stream, bytes); }, session.budget);
    } catch (const std::bad_alloc&) {
      // Reading or answering one message ran out of memory: this session ends, the server goes on.
      served = base::fail("out of memory");
    }
    if (!served) base::log("mcp", "session ended: " + served.error().to_string());
  }
  session.sockets->remove(session.id);
}

}  // namespace kirova::listen
