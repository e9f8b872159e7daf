// The face tools starter: a failure comes back as an EngineError with the core's own words.
#include "shell/face_tools.h"

#include "adapters/bridge.h"

namespace kirova::app::shell {

quint16 clamp_port(std::int64_t port) {
  // Both bounds are checked before the narrowing cast, which would otherwise wrap: 65536 would
  // become 0 and ask for any free port.
  if (port < 1) return 0;
  if (port > 65535) return 65535;
  return static_cast<quint16>(port);
}

StartServer real_server_start() {
  return [](const core::McpConfig& config) -> core::CoreResult<std::shared_ptr<core::McpServerProtocol>> {
    auto started = core::McpServer::start(config);
    if (!started) return std::unexpected(started.error());
    return std::shared_ptr<core::McpServerProtocol>(std::move(*started));
  };
}

FaceTools::FaceTools(FaceToolsFolders folders, StartServer start)
    : folders_(std::move(folders)), start_(std::move(start)) {}

models::connections::FaceServer::Starter FaceTools::starter() {
  // The lambda keeps `this`, so the FaceTools must outlive every starter it hands out.
  return [this](std::int64_t port, const std::string& token) -> models::EngineResult<std::int64_t> {
    // Stored before the start, so `last_config` shows what was sent even when the start fails.
    last_config_ = core::McpConfig{
        QString::fromStdString(folders_.faces_dir), QString::fromStdString(folders_.user_faces_dir),
        clamp_port(port), QString::fromStdString(token), QString::fromStdString(folders_.socket_path)};
    auto started = start_(last_config_);
    if (!started) return std::unexpected(adapters::engine_error(started.error()));
    server_ = std::move(*started);
    // The port comes from the server, not from the request: a request for 0 leaves the choice
    // open, and the caller needs the real number.
    return static_cast<std::int64_t>(server_->port());
  };
}

}  // namespace kirova::app::shell
