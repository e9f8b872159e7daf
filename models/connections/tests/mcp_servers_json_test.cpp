// The "mcpServers" entries: the state decision step by step, adding over our own or the former entry,
// removing, the server names, and Python's json confirming that only our entry changed.
#include "models/connections/mcp_servers_json.h"

#include <gtest/gtest.h>

#include "peers.h"

namespace kirova::models::connections {
namespace {

using namespace MCPServersJSON;

const MCPEndpoint endpoint{"lumetra", 30123, "tok", "/run/user/1000/mcp.sock"};
const Form wanted_command = CommandForm{"/usr/bin/nc", {"-U", "/run/user/1000/mcp.sock"}};
const Form wanted_http = HttpForm{"http://127.0.0.1:30123/mcp", "Bearer tok"};

FileContent removed(const FileContent& document) {
  auto result = remove(document, "lumetra");
  EXPECT_TRUE(result);
  return result ? *result : FileContent("<problem>");
}

std::string doc(const std::string& servers) { return R"({"other": 1.50, "mcpServers": {)" + servers + "}}"; }

TEST(MCPServersJSONState, DecidesInItsSteps) {
  struct Case {
    FileContent document;
    Form wanted;
    ConnectionState state;
  };
  const std::string nc =
      R"("lumetra": {"command": "/usr/bin/nc", "args": ["-U", "/run/user/1000/mcp.sock"]})";
  const std::vector<Case> cases = {
      {std::nullopt, wanted_command, ConnectionState::not_connected()},
      {" \n\t\r\n", wanted_command, ConnectionState::not_connected()},
      {"x", wanted_command, ConnectionState::unreadable()},
      {"[]", wanted_command, ConnectionState::unreadable()},
      {R"({"mcpServers": null})", wanted_command, ConnectionState::unreadable()},
      {R"({"mcpServers": "x"})", wanted_command, ConnectionState::unreadable()},
      {R"({"a": 1})", wanted_command, ConnectionState::not_connected()},
      {doc(R"("else": {}")"), wanted_command, ConnectionState::unreadable()},
      {doc(R"("else": {})"), wanted_command, ConnectionState::not_connected()},
      {doc(nc), wanted_command, ConnectionState::connected()},
      {doc(nc + R"(, "corvel": {"url": "http://old"})"), wanted_command,
       ConnectionState::elsewhere("http://old")},
      {doc(R"("corvel": {"command": "/old/nc"})"), wanted_command, ConnectionState::elsewhere("/old/nc")},
      {doc(R"("corvel": 3)"), wanted_command, ConnectionState::elsewhere()},
      {doc(nc), wanted_http, ConnectionState::elsewhere("/usr/bin/nc")},
      {doc(R"("lumetra": {"command": "/usr/bin/nc", "args": ["-U", "/run/user/1000/mcp.sock", "x"]})"),
       wanted_command, ConnectionState::elsewhere("/usr/bin/nc")},
      {doc(R"("lumetra": {"command": "/usr/bin/nc", "args": {"-U": 1}})"), wanted_command,
       ConnectionState::elsewhere("/usr/bin/nc")},
      {doc(R"("lumetra": {"command": "/usr/bin/nc", "args": ["-U", 7]})"),
       Form(CommandForm{"/usr/bin/nc", {"-U", ""}}), ConnectionState::connected()},
      {doc(R"("lumetra": {"command": "x"})"), Form(CommandForm{"x", {}}), ConnectionState::connected()},
      {doc(R"("lumetra": {"url": "http://127.0.0.1:30123/mcp", "headers": {"Authorization": "Bearer tok"}})"),
       wanted_http, ConnectionState::connected()},
      {doc(R"("lumetra": {"type": "streamable-http", "url": "http://127.0.0.1:30123/mcp", "headers": {"Authorization": "Bearer tok"}})"),
       wanted_http, ConnectionState::connected()},
      {doc(R"("lumetra": {"type": "sse", "url": "http://127.0.0.1:30123/mcp", "headers": {"Authorization": "Bearer tok"}})"),
       wanted_http, ConnectionState::elsewhere("http://127.0.0.1:30123/mcp")},
      {doc(R"("lumetra": {"url": "http://127.0.0.1:30123/mcp"})"), wanted_http,
       ConnectionState::elsewhere("http://127.0.0.1:30123/mcp")},
      {doc(R"("lumetra": {"url": "http://127.0.0.1:30123/mcp"})"),
       Form(HttpForm{"http://127.0.0.1:30123/mcp", ""}), ConnectionState::connected()},
      {doc(R"("lumetra": {"url": "http://127.0.0.1:30123/mcp", "headers": {"Authorization": "Bearer old"}})"),
       wanted_http, ConnectionState::elsewhere("http://127.0.0.1:30123/mcp")},
      {doc(R"("lumetra": {"url": 5, "command": "/usr/bin/nc", "args": ["-U", "/run/user/1000/mcp.sock"]})"),
       wanted_command, ConnectionState::connected()},
      {doc(R"("lumetra": {"url": 5})"), wanted_command, ConnectionState::elsewhere()},
      {doc(R"("lumetra": true)"), wanted_command, ConnectionState::elsewhere()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state(c.document, "lumetra", c.wanted), c.state) << c.document.value_or("<none>");
  }
}

TEST(MCPServersJSONEdit, AddsTheCommandEntryToNoFileOrABlankOne) {
  const std::string expected =
      "{\n  \"mcpServers\": {\n    \"lumetra\": {\n      \"command\": \"/usr/bin/nc\",\n      \"args\": [\n"
      "        \"-U\",\n        \"/run/user/1000/mcp.sock\"\n      ]\n    }\n  }\n}\n";
  EXPECT_EQ(add(std::nullopt, endpoint), expected);
  EXPECT_EQ(add(" \n \n", endpoint), expected);
  EXPECT_EQ(removed(std::nullopt), FileContent());
  EXPECT_EQ(removed(" \n \n"), FileContent(" \n \n"));
}

TEST(MCPServersJSONEdit, RefusesDocumentsItCannotEdit) {
  const Problem x{Problem::Kind::not_json, "expected a value at byte 0"};
  EXPECT_EQ(add("x", endpoint).error(), x);
  EXPECT_EQ(remove("x", "lumetra").error(), x);
  for (const std::string document : {"[1]", R"({"mcpServers": null})", R"({"mcpServers": "text"})"}) {
    EXPECT_EQ(add(document, endpoint).error().kind, Problem::Kind::unexpected_shape) << document;
    EXPECT_EQ(remove(document, "lumetra").error().kind, Problem::Kind::unexpected_shape) << document;
  }
}

TEST(MCPServersJSONEdit, AddsOverAnEntryKeepingWhatItDoesNotOwn) {
  const auto updated =
      add("{\n\t\"mcpServers\": {\n\t\t\"a\": {},\n\t\t\"lumetra\": {\"type\": \"http\", \"url\": \"u\", "
          "\"keep\": 1, "
          "\"headers\": {}, \"url\": \"v\"},\n\t\t\"z\": {}\n\t},\n\t\"n\": 1E3\n}",
          endpoint);
  ASSERT_TRUE(updated);
  EXPECT_EQ(
      *updated,
      "{\n\t\"mcpServers\": {\n\t\t\"a\": {},\n\t\t\"lumetra\": {\n\t\t\t\"keep\": 1,\n\t\t\t\"command\": "
      "\"/usr/bin/nc\",\n\t\t\t\"args\": [\n\t\t\t\t\"-U\",\n\t\t\t\t\"/run/user/1000/mcp.sock\"\n\t\t\t]\n"
      "\t\t},\n\t\t\"z\": {}\n\t},\n\t\"n\": 1E3\n}\n");
  const auto taken_over =
      add(R"({"mcpServers": {"corvel": {"command": "/old", "env": {}}, "b": 2}, "x": [1.0]})", endpoint);
  ASSERT_TRUE(taken_over);
  EXPECT_EQ(
      *taken_over,
      "{\n  \"mcpServers\": {\n    \"b\": 2,\n    \"lumetra\": {\n      \"command\": \"/usr/bin/nc\",\n"
      "      \"env\": {},\n      \"args\": [\n        \"-U\",\n        \"/run/user/1000/mcp.sock\"\n      ]\n"
      "    }\n  },\n  \"x\": [\n    1.0\n  ]\n}\n");
  EXPECT_EQ(state(*taken_over, "lumetra", wanted_command), ConnectionState::connected());
  const auto replaced = add(doc(R"("lumetra": "odd")"), endpoint);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(state(*replaced, "lumetra", wanted_command), ConnectionState::connected());
}

TEST(MCPServersJSONEdit, RemovesOurAndTheFormerEntryOrLeavesTheBytesAlone) {
  const std::string untouched = "{\"mcpServers\":{\"a\":1},   \"b\":2}";
  EXPECT_EQ(removed(untouched), FileContent(untouched));
  EXPECT_EQ(removed(R"({"mcpServers": {"a": 1, "corvel": {}, "b": 2, "lumetra": {}, "c": 3}})"),
            FileContent("{\n  \"mcpServers\": {\n    \"a\": 1,\n    \"b\": 2,\n    \"c\": 3\n  }\n}\n"));
}

TEST(MCPServersJSONNames, ListsEachNameOnce) {
  EXPECT_EQ(server_names(R"({"mcpServers": {"a": 1, "b": 2, "a": 3}})"), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(server_names(std::nullopt).empty());
  EXPECT_TRUE(server_names("  ").empty());
  EXPECT_TRUE(server_names(R"({"mcpServers": []})").empty());
  EXPECT_TRUE(server_names("[1]").empty());
}

// Python's json reads every edited document; apart from "mcpServers" the document is the same.
TEST(MCPServersJSONPeer, OnlyOurEntryChanges) {
  if (!testing::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::vector<std::string> inputs = {
      "{\r\n  \"numbers\": [1.50, -0, 2E+3],\r\n  \"dup\": 1,\r\n  \"dup\": 2,\r\n  \"mcpServers\": {\"x\": "
      "{\"u\": "
      "\"caf\\u00e9\"}, \"lumetra\": {\"url\": \"old\", \"keep\": [true]}}\r\n}\r\n",
      "{\"mcpServers\": {\"corvel\": {\"command\": \"/old\"}}, \"tail\": {\"deep\": {\"deeper\": null}}}",
      "{\"first\": \"\\ud83d\\ude00\"}",
  };
  const std::string script = R"(
import json, sys
def load(path):
    with open(path, 'rb') as f:
        return json.loads(f.read().decode('utf-8'), object_pairs_hook=list,
                          parse_float=lambda t: ('n', t), parse_int=lambda t: ('n', t))
before, after = load(sys.argv[1]), load(sys.argv[2])
def outside(doc):
    return [(k, v) for k, v in doc if k != 'mcpServers']
def servers(doc):
    found = [v for k, v in doc if k == 'mcpServers']
    return [(k, v) for k, v in (found[-1] if found else []) if k not in ('lumetra', 'corvel')]
ours = [v for k, v in dict(after)['mcpServers'] if k == 'lumetra'][0]
ok = outside(before) == outside(after) and servers(before) == servers(after)
ok = ok and dict(ours)['command'] == '/usr/bin/nc' and dict(ours)['args'] == ['-U', sys.argv[3]]
print('same' if ok else 'differ: %r / %r' % (before, after))
)";
  testing::TempFolder folder;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto output = add(inputs[i], endpoint);
    ASSERT_TRUE(output) << inputs[i];
    testing::write_text(folder / "in.json", inputs[i]);
    testing::write_text(folder / "out.json", *output);
    const auto run = testing::run_peer("python3", {"-c", script, (folder / "in.json").string(),
                                                   (folder / "out.json").string(), endpoint.socket_path});
    EXPECT_EQ(run.output, "same\n") << inputs[i];
  }
}

// Nested arrays under a first line indented by a long run: written back with that run as the unit the
// layout grew with the square of the depth (1.5 KB gave 64 MB). The unit is capped and the output bounded.
TEST(MCPServersJSONAdd, ADeeplyNestedDocumentCannotGrowWithoutBound) {
  const std::string deep =
      "{\n" + std::string(1000, ' ') + "\"a\": " + std::string(254, '[') + std::string(254, ']') + "\n}\n";
  const auto added = add(deep, endpoint);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, Problem::Kind::too_large);
  EXPECT_EQ(removed(deep), FileContent(deep));  // nothing to remove: untouched, never written
  // A file without indentation still has room to be laid out, and the same nesting, shallower, is kept.
  const std::string flat = R"({"a":[[[[1,2,3],[4,5,6]]]],"mcpServers":{"x":{"command":"y","args":["z"]}}})";
  const auto spread = add(flat, endpoint);
  ASSERT_TRUE(spread);
  EXPECT_EQ(state(*spread, "lumetra", wanted_command), ConnectionState::connected());
  const std::string shallow =
      "{\n" + std::string(1000, ' ') + "\"a\": " + std::string(20, '[') + std::string(20, ']') + "\n}\n";
  const auto kept = add(shallow, endpoint);
  ASSERT_TRUE(kept);
  EXPECT_LT(kept->size(), max_growth * shallow.size() + growth_slack);
}

}  // namespace
}  // namespace kirova::models::connections
