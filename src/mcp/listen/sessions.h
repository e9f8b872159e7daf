// The socket transport: each Unix socket connection is a session of JSON-RPC lines, served on a
// thread of its own, and the table through which stop ends every session at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/unique_fd.h"
#include "mcp/serve_lines.h"

namespace kirova::listen {

inline constexpr std::size_t MAX_SOCKET_SESSIONS = 64;
// A session that sends no whole line for this long, while nothing is being answered, is closed.
inline constexpr std::chrono::milliseconds SOCKET_IDLE{5 * 60'000};

// The open socket sessions: a duplicate of each session's descriptor by id, so stop can shut the
// stream down under a session blocked in a read.
class McpSockets {
 public:
  std::uint64_t next_id() { return next_id_++; }

  // Stores a duplicate of `fd` under `id`. When the table is full the session that has waited longest
  // for its next line makes room (its stream shut down); false (after the log line) when every session
  // is being answered, or when the duplicate can't be made.
  bool add(std::uint64_t id, int fd);

  // A session's line arrived and is being answered (true), or has been answered (false).
  void mark(std::uint64_t id, bool answering);

  // Drops the entry of `id`, closing its duplicate; nothing when stop took it already.
  void remove(std::uint64_t id);

  // Shuts every stored stream down for both directions and empties the table.
  void shut_down_all();

  std::size_t size() const;

 private:
  struct Entry {
    base::UniqueFd fd;
    std::chrono::steady_clock::time_point waiting_since;  // when its last answer went out
    bool answering = false;
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> table_;
  std::atomic<std::uint64_t> next_id_{0};
};

struct SocketSession {
  std::shared_ptr<const mcp::TextHandler> handler;
  std::shared_ptr<McpSockets> sockets;
  std::uint64_t id;
  base::UniqueFd stream;
  std::shared_ptr<mcp::MessageBudget> budget;  // shared by every connection
  std::chrono::milliseconds idle = SOCKET_IDLE;
};

// The body of an "mcp-session" thread.
void serve_socket(SocketSession session);

}  // namespace kirova::listen
