// The face tools server as the core interface hands it to the app: started once with its
// folders, port, token and socket, asked for the port it got, and stopped when the app quits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "mcp/listen/listener.h"
#include "mcp/server.h"

namespace kirova::listen {

struct McpConfig {
  std::string faces_dir;                   // the app's faces folder
  std::string user_faces_dir;              // where faces are saved
  std::uint16_t port = 0;                  // tried first; another is taken when it is in use
  std::string token;                       // sent by clients as "Authorization: Bearer <token>"
  std::optional<std::string> socket_path;  // none: no Unix socket
};

class McpServer {
 public:
  // Checks the faces folder, binds and starts serving; returns once the accept thread runs.
  // `seams` replace what the tools call out to, for tests.
  static base::Result<std::shared_ptr<McpServer>> start(const McpConfig& config,
                                                        const ListenOptions& options = {},
                                                        mcp::ServerSeams seams = {});

  explicit McpServer(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {}

  // The TCP port HTTP is served on, which differs from the configured one when that was taken.
  std::uint16_t port() const { return listener_->port(); }

  // Stops listening, ends the socket sessions and removes the socket file; safe to repeat, and
  // run by the release of the last reference too.
  void stop() { listener_->stop(); }

 private:
  std::unique_ptr<Listener> listener_;
};

}  // namespace kirova::listen
