// The application's data folder from the XDG base directories; a relative $XDG_DATA_HOME is ignored,
// as the XDG rules say.
#include "adapters/paths.h"

#include <cstdlib>
#include <filesystem>

#include "models/connections/face_server.h"

namespace kirova::app::adapters {

std::string app_data_folder_path() {
  namespace fs = std::filesystem;
  fs::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && fs::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/") / ".local" / "share";
  }
  const auto& name = models::connections::AppIdentity::name();
  return (base / models::connections::AppIdentity::slug(name)).string();
}

std::string user_faces_folder_path() { return app_data_folder_path() + "/Faces"; }

std::string mcp_socket_path() { return app_data_folder_path() + "/mcp.sock"; }

}  // namespace kirova::app::adapters
