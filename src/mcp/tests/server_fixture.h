// A face tools server over an app faces folder and a user faces folder made for the test, with the
// checker and the folder swap replaced by fakes the test controls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "faces/tests/face_files.h"
#include "mcp/face_writing.h"
#include "mcp/server.h"

namespace kirova::mcp::testing {

namespace fs = std::filesystem;
using nlohmann::json;

class ServerTest : public faces::testing::FaceFoldersTest {
 protected:
  void SetUp() override {
    FaceFoldersTest::SetUp();
    fs::create_directories(app() / "fonts");
    faces::testing::write_file(app() / "kit" / "v1.html", "");
    ServerSeams seams;
    seams.check = [this](const faces::FaceFolders& folders, const std::string& id, bool with_previews) {
      const std::string user_dir = folders.user_faces_dir.value_or("").string();
      checked.push_back({folders.faces_dir.string(), user_dir, id, with_previews});
      // What the checker would see: the staged face must be complete when it runs.
      staged_manifest_seen = fs::exists(fs::path(user_dir) / id / "face.toml");
      check::Report copy = report;
      copy.face_id = id;
      return copy;
    };
    seams.swap = [this](const fs::path& a, const fs::path& b) -> base::Result<void> {
      if (refuse_swap) return base::fail("Invalid argument");
      return swap_folders(a, b);
    };
    server = std::make_unique<Server>(folders_, std::move(seams));
  }

  // One request through handle_text; the answer object.
  json request(const std::string& method, json params = nullptr, json id = 1) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    auto answer = server->handle_text(message.dump());
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(json());
  }

  // A tool call's result: content and isError.
  json call(const std::string& tool, json arguments = json::object()) {
    return request("tools/call", {{"name", tool}, {"arguments", std::move(arguments)}})["result"];
  }

  // The one text of a tool's result.
  std::string text_of(const json& result) { return result["content"].at(0)["text"].get<std::string>(); }

  struct CheckCall {
    std::string faces_dir, user_dir, id;
    bool with_previews = false;
  };
  std::vector<CheckCall> checked;
  bool staged_manifest_seen = false;
  check::Report report{.face_id = "", .findings = {}, .cases = {}};
  bool refuse_swap = false;
  std::unique_ptr<Server> server;
};

}  // namespace kirova::mcp::testing
