// Fuzz target: one JSON-RPC message or batch as the face tools server takes it from any transport. The app's
// faces are the project's own; faces the tools write go to a scratch folder emptied before every input, and
// the face checker is a stand-in that passes, so only the server's own handling is under test.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz_target.h"
#include "mcp/face_writing.h"
#include "mcp/server.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path user = fs::temp_directory_path() / ("kirova-fuzz-mcp-" + std::to_string(::getpid()));
  std::unique_ptr<kirova::mcp::Server> server;

  Fixture() {
    kirova::mcp::ServerSeams seams;
    seams.check = [](const kirova::faces::FaceFolders&, const std::string& id, bool) {
      return kirova::check::Report{.face_id = id, .findings = {}, .cases = {}};
    };
    seams.swap = kirova::mcp::swap_folders;
    server = std::make_unique<kirova::mcp::Server>(
        kirova::faces::FaceFolders{fs::path(KIROVA_SOURCE_DIR) / "faces", user}, std::move(seams));
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(user, ignored);
  }
};

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The transports hand over only UTF-8 text.
  if (!kirova::base::is_utf8(text)) return 0;
  std::error_code ignored;
  fs::remove_all(fixture.user, ignored);
  if (auto answer = fixture.server->handle_text(text)) (void)answer->dump();
  return 0;
}
