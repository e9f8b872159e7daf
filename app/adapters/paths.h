// Where the application keeps its own files: $XDG_DATA_HOME (else ~/.local/share) and the folder named
// after the application, holding the user's faces and the face tools server's socket.
#pragma once

#include <string>

namespace kirova::app::adapters {

// Nothing is created, read or checked on disk.
std::string app_data_folder_path();
std::string user_faces_folder_path();
std::string mcp_socket_path();

}  // namespace kirova::app::adapters
