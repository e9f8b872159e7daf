// Connections call handle_text at once: tool runs take turns under the one tool lock, while the
// other methods are answered alongside.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mcp/tests/server_fixture.h"

namespace kirova::mcp::testing {
namespace {

class ToolLockTest : public faces::testing::FaceFoldersTest {};

std::string check_request() {
  json files = json::object();
  files["face.toml"] = "name = \"Rain\"\n";
  files["main.html"] = "";
  json arguments = json::object();
  arguments["id"] = "rain";
  arguments["files"] = files;
  json params = json::object();
  params["name"] = "check_face";
  params["arguments"] = arguments;
  json message = json::object();
  message["id"] = 1;
  message["method"] = "tools/call";
  message["params"] = params;
  return message.dump();
}

TEST_F(ToolLockTest, ToolRunsNeverOverlap) {
  std::atomic<int> running = 0, most = 0, runs = 0;
  ServerSeams seams;
  seams.check = [&](const faces::FaceFolders&, const std::string& id, bool) {
    int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::yield();
    ++runs;
    --running;
    return check::Report{.face_id = id, .findings = {}, .cases = {}};
  };
  Server server(folders_, std::move(seams));
  const std::string check = check_request();
  std::atomic<int> pings = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (t % 2 == 0) {
          auto answer = server.handle_text(check);
          EXPECT_EQ((*answer)["result"]["isError"], false);
        } else if (server.handle_text(R"({"id":2,"method":"ping"})")) {
          ++pings;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(runs, 40);
  EXPECT_EQ(pings, 40);
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace kirova::mcp::testing
