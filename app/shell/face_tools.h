// The face tools server as the application starts it: the port clamp, the McpConfig over the two faces
// folders and the socket, and the server kept once it serves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/generated.h"
#include "models/connections/face_server.h"

namespace kirova::app::shell {

// Below 1 gives 0 (any free port), above 65535 gives 65535.
quint16 clamp_port(std::int64_t port);

struct FaceToolsFolders {
  std::string faces_dir;
  std::string user_faces_dir;
  std::string socket_path;
};

// The McpServer constructor, replaceable in tests.
using StartServer =
    std::function<core::CoreResult<std::shared_ptr<core::McpServerProtocol>>(const core::McpConfig&)>;
StartServer real_server_start();

class FaceTools {
 public:
  FaceTools(FaceToolsFolders folders, StartServer start = real_server_start());

  // The starter the models' FaceServer::start calls once, on the main thread: a blocking core call.
  models::connections::FaceServer::Starter starter();
  // The running server; null when starting failed (there is no retry).
  const std::shared_ptr<core::McpServerProtocol>& server() const { return server_; }
  // The config the last start sent.
  const core::McpConfig& last_config() const { return last_config_; }

 private:
  FaceToolsFolders folders_;
  StartServer start_;
  std::shared_ptr<core::McpServerProtocol> server_;
  core::McpConfig last_config_;
};

}  // namespace kirova::app::shell
