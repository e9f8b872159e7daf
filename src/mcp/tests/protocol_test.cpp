// JSON-RPC handling through handle_text: batches, notifications, ids, versions, every error answer,
// the prompt and the tool-call envelope.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "mcp/catalogue.h"
#include "mcp/serve_lines.h"
#include "mcp/tests/server_fixture.h"
#include "mcp/texts.h"

namespace kirova::mcp::testing {
namespace {

class ProtocolTest : public ServerTest {
 protected:
  std::optional<json> answer(std::string_view text) { return server->handle_text(text); }
  std::string dumped(std::string_view text) {
    auto value = answer(text);
    return value ? value->dump() : "(nothing)";
  }
};

TEST_F(ProtocolTest, AnswersEachMessageShapeAsJsonRpcSays) {
  struct Case {
    std::string text;
    std::string expected;  // compact JSON, keys in byte order, or "(nothing)"
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {" \t\r\n{\"id\":1,\"method\":\"ping\"}\n ", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      // Ids of every JSON kind come back unchanged; null is an id too.
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a-b","method":"ping"})", R"({"id":"a-b","jsonrpc":"2.0","result":{}})"},
      {R"({"id":[1,{"x":2}],"method":"ping"})", R"({"id":[1,{"x":2}],"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":1,"a":true},"method":"ping"})",
       R"({"id":{"a":true,"b":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":false,"method":"ping"})", R"({"id":false,"jsonrpc":"2.0","result":{}})"},
      // Notifications run nothing and get nothing, known method or not.
      {R"({"method":"ping"})", "(nothing)"},
      {R"({"method":"tools/call","params":{"name":"save_face"}})", "(nothing)"},
      {R"({"method":"nope"})", "(nothing)"},
      // Answers and stray messages sent to the server are ignored.
      {R"({"id":3,"result":{}})", "(nothing)"},
      {R"({"id":3,"error":{"code":1}})", "(nothing)"},
      {R"({"jsonrpc":"2.0"})", "(nothing)"},
      {R"({"id":4})", R"({"error":{"code":-32600,"message":"no method"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":7})", R"({"error":{"code":-32600,"message":"no method"},"id":4,"jsonrpc":"2.0"})"},
      {R"(5)",
       R"({"error":{"code":-32600,"message":"a message is a JSON object"},"id":null,"jsonrpc":"2.0"})"},
      {R"("ping")",
       R"({"error":{"code":-32600,"message":"a message is a JSON object"},"id":null,"jsonrpc":"2.0"})"},
      {R"([])", R"({"error":{"code":-32600,"message":"an empty batch"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"no method \"Ping\""},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"no method \"resources/list\""},"id":1,"jsonrpc":"2.0"})"},
      // Batches: answers in element order, no gaps; one request still gives an array.
      {R"([{"method":"ping"},{"method":"ping"}])", "(nothing)"},
      {R"([{"id":1,"method":"ping"}])", R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
      {R"([{"id":1,"method":"ping"},5,{"method":"ping"}])",
       R"([{"id":1,"jsonrpc":"2.0","result":{}},)"
       R"({"error":{"code":-32600,"message":"a message is a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
      {R"([[{"id":1,"method":"ping"}]])",
       R"([{"error":{"code":-32600,"message":"a message is a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
      {R"([{"id":"x","method":"nope"},{"id":"y","method":"ping"}])",
       R"([{"error":{"code":-32601,"message":"no method \"nope\""},"id":"x","jsonrpc":"2.0"},)"
       R"({"id":"y","jsonrpc":"2.0","result":{}}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumped(c.text), c.expected) << c.text;
}

// A batch is bounded in messages, in the bytes of its answers and in time: past a limit the client is told,
// and the requests after it are answered without being run.
TEST_F(ProtocolTest, ABatchIsBoundedInMessagesAnswerBytesAndTime) {
  auto pings = [](std::size_t count) {
    json batch = json::array();
    for (std::size_t i = 0; i < count; ++i) batch.push_back({{"id", i}, {"method", "ping"}});
    return batch.dump();
  };
  EXPECT_EQ(answer(pings(100)).value().size(), 100u);
  json wide = {{"id", 1}, {"method", "ping"}};  // one message of many members is no batch
  for (int i = 0; i < 150; ++i) wide[fmt::format("m{}", i)] = i;
  EXPECT_EQ(dumped(wide.dump()), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(
      dumped(pings(101)),
      R"({"error":{"code":-32600,"message":"a batch holds at most 100 messages"},"id":null,"jsonrpc":"2.0"})");

  // Each prompt's answer repeats its 32 KB description; the limit is 1 MB here.
  server = std::make_unique<Server>(folders_, ServerSeams{.batch_answer_bytes = 1 << 20});
  json prompts = json::array();
  for (int i = 0; i < 40; ++i) {
    prompts.push_back(
        {{"id", i},
         {"method", "prompts/get"},
         {"params", {{"name", "make_face"}, {"arguments", {{"description", std::string(32 << 10, 'x')}}}}}});
  }
  prompts.push_back({{"method", "ping"}});  // a notification still runs nothing and gets nothing
  const json answers = answer(prompts.dump()).value();
  ASSERT_EQ(answers.size(), 40u);
  std::size_t run = 0;
  while (run < answers.size() && answers[run].contains("result")) ++run;
  // Requests run until the answers so far pass the limit: the one that passes it is still sent.
  EXPECT_EQ(run, (1u << 20) / compact_json(answers[0]).size() + 1);
  for (std::size_t i = run; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].dump(),
              fmt::format(R"({{"error":{{"code":-32600,"message":"not answered: a batch's )"
                          R"(answers are at most 1 MB"}},"id":{},"jsonrpc":"2.0"}})",
                          i));
  }

  // The deadline is read once, then the clock once before each element.
  int reads = 0;
  server = std::make_unique<Server>(folders_, ServerSeams{.now = [&] {
                                      return std::chrono::steady_clock::time_point{} +
                                             std::chrono::seconds(31 * reads++);
                                    }});
  EXPECT_EQ(
      dumped(pings(3)),
      R"([{"id":0,"jsonrpc":"2.0","result":{}},)"
      R"({"error":{"code":-32600,"message":"not answered: a batch is handled for at most 60 s"},"id":1,"jsonrpc":"2.0"},)"
      R"({"error":{"code":-32600,"message":"not answered: a batch is handled for at most 60 s"},"id":2,"jsonrpc":"2.0"}])");
}

TEST_F(ProtocolTest, RefusesTextThatIsNotOneJsonValue) {
  // The parser quotes what it last read, which can end inside a character: the answer must still be UTF-8.
  for (std::string text : {"", "{", "{\"id\":1,\"method\":\"ping\"} {}", "{}{}", "nul", "[1,]", "{'a':1}",
                           "{\"id\": 6, \xef\xbf\xbframs\": 1}", "[\xc3\xa9]"}) {
    auto value = answer(text);
    ASSERT_TRUE(value) << text;
    EXPECT_NO_THROW((void)value->dump()) << text;
    EXPECT_EQ((*value)["id"], nullptr) << text;
    EXPECT_EQ((*value)["error"]["code"], -32700) << text;
    EXPECT_TRUE((*value)["error"]["message"].get<std::string>().starts_with("not JSON: ")) << text;
  }
}

TEST_F(ProtocolTest, RefusesNestingTooDeepToEchoSafely) {
  // An id nested far deeper than any message needs would overflow the stack when written back.
  std::string deep =
      "{\"id\":" + std::string(200000, '[') + std::string(200000, ']') + ",\"method\":\"ping\"}";
  auto value = answer(deep);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["error"]["code"], -32700);
  EXPECT_EQ((*value)["error"]["message"], "not JSON: nested more than 128 levels deep");
  std::string fine = "{\"id\":" + std::string(100, '[') + std::string(100, ']') + ",\"method\":\"ping\"}";
  EXPECT_TRUE(answer(fine).value().contains("result"));
}

TEST_F(ProtocolTest, InitializeNamesOneOfFourVersions) {
  struct Case {
    json params;
    std::string version;
  };
  const std::vector<Case> cases = {
      {{{"protocolVersion", "2025-11-25"}}, "2025-11-25"},
      {{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
      {{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
      {{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
      {{{"protocolVersion", "2024-10-07"}}, "2025-11-25"},
      {{{"protocolVersion", 20241105}}, "2025-11-25"},
      {json::object(), "2025-11-25"},
      {nullptr, "2025-11-25"},
      {json::array({"2024-11-05"}), "2025-11-25"},
  };
  for (const auto& c : cases) {
    auto result = request("initialize", c.params)["result"];
    EXPECT_EQ(result["protocolVersion"], c.version) << c.params.dump();
  }
  auto result = request("initialize", {{"protocolVersion", "2024-11-05"}})["result"];
  EXPECT_EQ(result["capabilities"].dump(),
            R"({"prompts":{"listChanged":false},"tools":{"listChanged":false}})");
  EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"lumetra","title":"Lumetra faces","version":"0.1.0"})");
  EXPECT_EQ(result["instructions"], server_instructions);
}

TEST_F(ProtocolTest, ToolsListIsTheCatalogue) {
  auto tools_listed = request("tools/list")["result"]["tools"];
  EXPECT_EQ(tools_listed, tools());
  std::vector<std::string> names;
  for (const auto& tool : tools_listed) {
    names.push_back(tool["name"]);
    EXPECT_EQ(tool.size(), 5u) << tool["name"];
    EXPECT_FALSE(tool["inputSchema"].contains("additionalProperties"));
    EXPECT_EQ(tool["annotations"]["openWorldHint"], false);
    EXPECT_EQ(tool["annotations"].contains("destructiveHint"), tool["name"] == "save_face");
    EXPECT_EQ(tool["annotations"].contains("idempotentHint"), tool["name"] == "save_face");
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"get_authoring_guide", "get_context_schema", "get_sample_context",
                                      "list_faces", "get_face", "check_face", "save_face"}));
  for (int i : {0, 1, 3})
    EXPECT_EQ(tools_listed[i]["inputSchema"].dump(), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(tools_listed[2]["inputSchema"]["properties"]["situation"]["enum"],
            json::array({"full", "twelve_hour", "busy", "empty", "not_set_up"}));
  EXPECT_EQ(tools_listed[5]["inputSchema"]["required"], json::array({"id"}));
  EXPECT_EQ(tools_listed[6]["inputSchema"]["required"], json::array({"id", "files"}));
  EXPECT_FALSE(tools_listed[6]["inputSchema"]["properties"].contains("previews"));
  EXPECT_EQ(tools_listed[5]["inputSchema"]["properties"]["previews"]["items"]["enum"],
            json::array({"full", "twelve_hour", "busy", "empty", "not_set_up", "all"}));
  EXPECT_EQ(tools_listed[4]["inputSchema"]["properties"]["id"],
            tools_listed[6]["inputSchema"]["properties"]["id"]);
  EXPECT_NE(tools_listed[1]["description"].get<std::string>().find("options\u2026)"), std::string::npos);
}

TEST_F(ProtocolTest, ToolCallEnvelopeErrors) {
  struct Case {
    json params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {nullptr, "tools/call needs a name"},
      {{{"arguments", json::array()}}, "tools/call needs a name"},
      {{{"name", 3}}, "tools/call needs a name"},
      {{{"name", "list_faces"}, {"arguments", json::array()}}, "arguments should be an object"},
      {{{"name", "list_faces"}, {"arguments", "x"}}, "arguments should be an object"},
      {{{"name", "make_face"}}, "no tool \"make_face\""},
      {{{"name", "List_faces"}, {"arguments", json::object()}}, "no tool \"List_faces\""},
  };
  for (const auto& c : cases) {
    auto error = request("tools/call", c.params)["error"];
    EXPECT_EQ(error["code"], -32602) << c.params.dump();
    EXPECT_EQ(error["message"], c.message) << c.params.dump();
  }
  // Null arguments run the tool with none.
  auto result = request("tools/call", {{"name", "get_sample_context"}, {"arguments", nullptr}})["result"];
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(result["content"].size(), 1u);
}

TEST_F(ProtocolTest, AToolThatBreaksItsOwnAssumptionsIsAnErrorOutcome) {
  // A server without a user faces folder breaks what every writing tool relies on.
  Server bare(faces::FaceFolders{.faces_dir = app(), .user_faces_dir = std::nullopt});
  auto answer = bare.handle_text(R"({"id":1,"method":"tools/call","params":{"name":"list_faces"}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["isError"], true);
  EXPECT_EQ((*answer)["result"]["content"][0]["text"],
            "list_faces failed unexpectedly (a bug in Lumetra; the log has the details)");
  // The lock is free again for the next call.
  auto next = bare.handle_text(R"({"id":2,"method":"tools/call","params":{"name":"get_context_schema"}})");
  EXPECT_EQ((*next)["result"]["isError"], false);
}

TEST_F(ProtocolTest, PromptsListAndGet) {
  EXPECT_EQ(
      request("prompts/list")["result"].dump(),
      R"({"prompts":[{"arguments":[{"description":"What it should show and look like, e.g. \"calendar but )"
      R"(Matrix style\"","name":"description","required":true}],"description":"Make a face for Lumetra's TV )"
      R"(dashboard from a description, checked and saved to your faces.","name":"make_face","title":"Make a face"}]})");
  struct Case {
    json params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {nullptr, "no prompt \"\""},
      {{{"name", 1}}, "no prompt \"\""},
      {{{"name", "make_faces"}}, "no prompt \"make_faces\""},
      {{{"name", "make_face"}}, "make_face needs a description"},
      {{{"name", "make_face"}, {"arguments", {{"description", " \t\u3000 "}}}},
       "make_face needs a description"},
      {{{"name", "make_face"}, {"arguments", {{"description", 5}}}}, "make_face needs a description"},
  };
  for (const auto& c : cases) {
    auto error = request("prompts/get", c.params)["error"];
    EXPECT_EQ(error["code"], -32602) << c.params.dump();
    EXPECT_EQ(error["message"], c.message) << c.params.dump();
  }
  auto result = request(
      "prompts/get",
      {{"name", "make_face"}, {"arguments", {{"description", "\u00a0 calendar but Matrix \n"}}}})["result"];
  EXPECT_EQ(result["description"], "Make a Lumetra face");
  ASSERT_EQ(result["messages"].size(), 1u);
  EXPECT_EQ(result["messages"][0]["role"], "user");
  EXPECT_EQ(result["messages"][0]["content"]["type"], "text");
  EXPECT_EQ(result["messages"][0]["content"]["text"], make_face_text("calendar but Matrix"));
}

}  // namespace
}  // namespace kirova::mcp::testing
