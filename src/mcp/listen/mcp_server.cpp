// start: the faces folder check builds the shared Server, whose handle_text every connection calls.
#include "mcp/listen/mcp_server.h"

#include <chrono>

#include "mcp/server.h"

namespace kirova::listen {

base::Result<std::shared_ptr<McpServer>> McpServer::start(const McpConfig& config,
                                                          const ListenOptions& options,
                                                          mcp::ServerSeams seams) {
  const auto started = std::chrono::system_clock::now();
  std::shared_ptr<const mcp::Server> server =
      KIROVA_TRY(mcp::Server::open(config.faces_dir, config.user_faces_dir, std::move(seams)));
  auto handler = std::make_shared<const mcp::TextHandler>(
      [server](std::string_view text) { return server->handle_text(text); });
  std::optional<std::filesystem::path> socket_path;
  if (config.socket_path) socket_path = *config.socket_path;
  auto listener =
      KIROVA_TRY(Listener::bind(std::move(handler), socket_path, config.port, config.token, options));
  // Holding the socket proves no other copy is serving, so staging folders from before this start are
  // leftovers of a kill; without a socket only the day-old ones `open` removed are sure to be.
  if (socket_path) server->remove_staging_left_before(started);
  return std::make_shared<McpServer>(std::move(listener));
}

}  // namespace kirova::listen
