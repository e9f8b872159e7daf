// The official MCP client from npm against the real server, over HTTP and over the socket through
// `nc -U`. Skipped with a message when Node.js, the SDK or nc is missing (scripts/deps installs them).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "check/check.h"
#include "mcp/listen/mcp_server.h"
#include "mcp/listen/tests/peer.h"

namespace kirova::listen::testing {
namespace {

std::filesystem::path npm_folder() {
  if (const char* folder = std::getenv("KIROVA_NPM_DIR")) return folder;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/root") / ".cache" / "kirova-npm";
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct CommandRun {
  int status;
  std::string output;
};

CommandRun run_command(const std::string& command) {
  CommandRun result{-1, {}};
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The real checker, with time limits no machine reaches: the tests drive the tools, not the drawing's speed.
check::Report check_at_any_pace(const faces::FaceFolders& folders, const std::string& face_id,
                                bool with_previews) {
  constexpr double TEN_MINUTES_MS = 600'000;
  return check::check_face(folders, face_id, with_previews,
                           {.warning_ms = TEN_MINUTES_MS, .error_ms = TEN_MINUTES_MS});
}

class Sdk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temporary_folder();
    const std::filesystem::path sdk = npm_folder() / "node_modules" / "@modelcontextprotocol" / "sdk";
    if (!on_path("node") || !std::filesystem::exists(sdk / "package.json")) {
      GTEST_SKIP() << "the MCP SDK isn't installed in " << npm_folder() << " (scripts/deps installs it)";
    }
    const std::filesystem::path faces = std::filesystem::path(KIROVA_SOURCE_DIR) / "faces";
    if (!std::filesystem::is_directory(faces / "fonts")) GTEST_SKIP() << "faces/fonts isn't built yet";

    McpConfig config{.faces_dir = faces.string(),
                     .user_faces_dir = (folder_ / "faces").string(),
                     .port = 0,
                     .token = std::string(TOKEN),
                     .socket_path = (folder_ / "mcp.sock").string()};
    std::filesystem::create_directories(folder_ / "faces");
    auto started = McpServer::start(config, {}, {.check = check_at_any_pace});
    ASSERT_TRUE(started) << started.error().to_string();
    server_ = *started;
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Runs the client script, which drives every tool; anything missing or refused fails it.
  void drive(const std::string& mode, const std::string& target, const std::string& face_id) {
    const std::string script = std::string(KIROVA_SOURCE_DIR) + "/src/mcp/listen/tests/sdk_client.cjs";
    const std::string example = std::string(KIROVA_SOURCE_DIR) + "/faces/tests/data/example";
    const CommandRun result =
        run_command("NODE_PATH=" + quoted((npm_folder() / "node_modules").string()) + " timeout 480 node " +
                    quoted(script) + " " + mode + " " + quoted(target) + " " + quoted(std::string(TOKEN)) +
                    " " + quoted(example) + " " + face_id);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("OK: 7 tools over " + mode), std::string::npos) << result.output;
  }

  std::filesystem::path folder_;
  std::shared_ptr<McpServer> server_;
};

TEST_F(Sdk, EveryToolOverHttpWithTheToken) {
  drive("http", fmt::format("http://127.0.0.1:{}/mcp", server_->port()), "sdk_http_face");
}

TEST_F(Sdk, EveryToolOverTheSocketThroughNc) {
  if (!on_path("nc")) GTEST_SKIP() << "nc isn't installed (netcat-openbsd; scripts/deps installs it)";
  drive("socket", (folder_ / "mcp.sock").string(), "sdk_socket_face");
}

}  // namespace
}  // namespace kirova::listen::testing
