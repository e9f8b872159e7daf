// A session reads through a duplicate of its own and writes to the stream; the table's duplicate
// belongs to stop, whose shutdown ends the session's blocked read with end of stream.
#include "mcp/listen/sessions.h"

#include <fcntl.h>

#include <fmt/format.h>
#include <sys/socket.h>
#include <new>

#include "base/deadline_reader.h"
#include "base/log.h"
#include "base/reader.h"
#include "base/socket.h"

namespace kirova::listen {

bool McpSockets::add(std::uint64_t id, int fd) {
  std::lock_guard lock(mutex_);
  if (table_.size() >= MAX_SOCKET_SESSIONS) {
    auto longest = table_.end();
    for (auto it = table_.begin(); it != table_.end(); ++it) {
      if (it->second.answering) continue;
      if (longest == table_.end() || it->second.waiting_since < longest->second.waiting_since) longest = it;
    }
    if (longest == table_.end()) {
      base::log("mcp", fmt::format("{} sessions open already; closing a new one", MAX_SOCKET_SESSIONS));
      return false;
    }
    // Its own read then ends; the entry goes now, so its later removal finds nothing.
    base::log("mcp", fmt::format("{} sessions open already; closing the one that waited longest",
                                 MAX_SOCKET_SESSIONS));
    ::shutdown(longest->second.fd.get(), SHUT_RDWR);
    table_.erase(longest);
  }
  base::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return false;
  table_[id] = Entry{std::move(copy), std::chrono::steady_clock::now()};
  return true;
}

void McpSockets::mark(std::uint64_t id, bool answering) {
  std::lock_guard lock(mutex_);
  auto found = table_.find(id);
  if (found == table_.end()) return;
  found->second.answering = answering;
  if (!answering) found->second.waiting_since = std::chrono::steady_clock::now();
}

void McpSockets::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  table_.erase(id);
}

void McpSockets::shut_down_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : table_) ::shutdown(entry.fd.get(), SHUT_RDWR);
  table_.clear();
}

std::size_t McpSockets::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

void serve_socket(SocketSession session) {
  base::UniqueFd read_end(::fcntl(session.stream.get(), F_DUPFD_CLOEXEC, 0));
  if (read_end) {
    // Each answer gives the peer another idle time to send its next whole line.
    const auto idle_deadline = [&] { return std::chrono::steady_clock::now() + session.idle; };
    base::DeadlineReader deadline(
        read_end.get(), idle_deadline(),
        base::Error(fmt::format("no message for {} s", session.idle.count() / 1000)));
    base::BufferedReader reader(deadline.source(), 8192);
    const int stream = session.stream.get();
    const mcp::LineActivity activity = [&](bool answering) {
      session.sockets->mark(session.id, answering);
      if (!answering) deadline.set_deadline(idle_deadline());
    };
    base::Result<void> served;
    try {
      served = mcp::serve_lines(
          *session.handler, reader,
          [stream](std::string_view bytes) { return base::send_all(stream, bytes); }, session.budget,
          activity);
    } catch (const std::bad_alloc&) {
      // Reading or answering one message ran out of memory: this session ends, the server goes on.
      served = base::fail("out of memory");
    }
    if (!served) base::log("mcp", "session ended: " + served.error().to_string());
  }
  session.sockets->remove(session.id);
}

}  // namespace kirova::listen
