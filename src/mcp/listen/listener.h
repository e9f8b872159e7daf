// The face tools server's listener: a TCP port on 127.0.0.1 and an optional Unix socket, one
// accept thread ("mcp") waiting on both, and stop, which ends it and removes our socket file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/unique_fd.h"
#include "mcp/listen/http.h"
#include "mcp/listen/sessions.h"
#include "mcp/serve_lines.h"

namespace kirova::listen {

struct ListenOptions {
  HttpTimings http;
  std::size_t message_budget = mcp::MESSAGE_BUDGET_BYTES;  // what all connections may hold of messages
  std::chrono::milliseconds socket_idle = SOCKET_IDLE;
};

// Which file the socket is: a file put at the path later by another process is left alone.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

class Listener {
 public:
  // Checks the token, binds the socket (when a path is given) and the TCP port, and starts the
  // accept thread.
  static base::Result<std::unique_ptr<Listener>> bind(std::shared_ptr<const mcp::TextHandler> handler,
                                                      const std::optional<std::filesystem::path>& socket_path,
                                                      std::uint16_t port, std::string_view token,
                                                      const ListenOptions& options = {});

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Ends the accept thread and every socket session and removes our socket file. HTTP connections
  // being answered finish on their own. Later calls do nothing.
  void stop();

  std::uint16_t port() const { return port_; }

 private:
  Listener() = default;

  std::optional<std::filesystem::path> socket_path_;
  FileIdentity socket_identity_;
  std::shared_ptr<McpSockets> sockets_;
  std::mutex mutex_;  // guards accept_thread_
  std::thread accept_thread_;
  std::uint16_t port_ = 0;
  base::UniqueFd wake_;
};

// The accept thread's context.
struct AcceptContext {
  std::string token;
  std::shared_ptr<std::atomic<std::size_t>> http_slots;
  base::UniqueFd tcp;
  std::uint16_t port;
  std::shared_ptr<const mcp::TextHandler> handler;
  std::shared_ptr<McpSockets> sockets;
  base::UniqueFd unix_socket;  // may be empty
  base::UniqueFd wake;         // read end of the wake-up pair
  HttpTimings timings;
  std::shared_ptr<mcp::MessageBudget> budget;
  std::chrono::milliseconds socket_idle;
};

void accept_loop(AcceptContext context);

// Where the socket goes by default: $XDG_RUNTIME_DIR/lumetra/mcp.sock, else the app's data folder
// ($XDG_DATA_HOME or ~/.local/share, then lumetra/mcp.sock); none without either.
std::optional<std::filesystem::path> default_socket_path();

}  // namespace kirova::listen
