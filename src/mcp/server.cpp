// The Server object: its folders, the user-folder lookup and the JSON-RPC answers' form.
// The message handling and the tools live in files of their own.
#include "mcp/server.h"

#include <stdexcept>
#include <utility>

namespace kirova::mcp {

Server::Server(faces::FaceFolders folders) : folders_(std::move(folders)) {}

const std::filesystem::path& Server::user_dir() const {
  if (!folders_.user_faces_dir) throw std::logic_error("the server always has a user folder");
  return *folders_.user_faces_dir;
}

}  // namespace kirova::mcp
