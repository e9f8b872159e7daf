// The Codex configuration editor: lines and endings, multi-line strings, headers and key paths, the tables
// it refuses, add, update, take-over, remove and state; tomllib and toml++ read back every file it wrote.
#include "models/connections/codex_config.h"

#include <gtest/gtest.h>

// toml++ as the editor itself reads TOML (tomllib, below, reads TOML 1.0 as Codex does).
#include "base/toml.h"

#include "peers.h"

// The JSON editor's tests, compiled with these, have their own `endpoint` and read that editor's like-named
// functions unqualified: a namespace of its own, and this editor's names declared.
namespace kirova::models::connections::codex_config_tests {
namespace {

using namespace CodexConfig;
using CodexConfig::add, CodexConfig::remove, CodexConfig::state, CodexConfig::Problem;
using toml_lexer::key_path;

const auto unusual_entry = std::unexpected(Problem{Problem::Kind::unusual_entry, ""});

const MCPEndpoint endpoint{"lumetra", 30123, "tok", "/run/mcp.sock"};
const std::string entry =
    "[mcp_servers.lumetra]\nurl = \"http://127.0.0.1:30123/mcp\"\nhttp_headers = { Authorization = \"Bearer "
    "tok\" }\n";

std::string added(const std::optional<std::string>& text) {
  auto result = add(text, endpoint);
  EXPECT_TRUE(result) << text.value_or("<none>");
  return result ? *result : "<unusual>";
}

std::string removed(const std::string& text) {
  auto result = remove(text, "lumetra");
  EXPECT_TRUE(result) << text;
  return result ? *result : "<unusual>";
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(CodexConfigText, SplitsLinesKeepingTheirEnding) {
  const Lines mixed("a = 1\r\nb = 2\n\nc = 3");
  EXPECT_EQ(mixed.lines(), (std::vector<std::string>{"a = 1", "b = 2", "", "c = 3"}));
  EXPECT_EQ(mixed.newline(), "\r\n");
  EXPECT_EQ(mixed.joined(), "a = 1\r\nb = 2\r\n\r\nc = 3\r\n");
  EXPECT_TRUE(Lines("").lines().empty());
  EXPECT_EQ(Lines("x = 1\n").lines(), std::vector<std::string>{"x = 1"});
  EXPECT_EQ(Lines("x = 1\n").newline(), "\n");
}

// Headers and keys as TOML reads them: quotes removed and escapes decoded, spaces inside quotes kept, and
// nothing inside a string, an array or an inline table taken for a header.
TEST(CodexConfigText, FindsHeadersAndKeysAsTomlReadsThem) {
  EXPECT_EQ(key_path(R"( mcp_servers . "my.server" .'x y' )"), (Path{"mcp_servers", "my.server", "x y"}));
  EXPECT_EQ(key_path(R"("lum\u0065tra"."\x41\e")"), (Path{"lumetra", "A\x1B"}));
  EXPECT_EQ(key_path(R"(" lumetra")"), Path{" lumetra"});
  EXPECT_EQ(key_path("a..b"), std::nullopt);
  EXPECT_EQ(key_path(""), std::nullopt);
  EXPECT_EQ(key_path(R"("\q")"), std::nullopt);
  using Kind = Statement::Kind;
  struct Case {
    std::string text;
    std::vector<std::pair<Kind, Path>> found;
  };
  const std::vector<Case> cases = {
      {"[mcp_servers.lumetra]", {{Kind::table, {"mcp_servers", "lumetra"}}}},
      {R"(  [ a . "b]c" ]  # note)", {{Kind::table, {"a", "b]c"}}}},
      {"[[a.b]]", {{Kind::array_of_tables, {"a", "b"}}}},
      {"a = [\n[1]\n]\n[b]", {{Kind::key, {"a"}}, {Kind::table, {"b"}}}},
      {"a = [ # [x]\n  [1], { b = \"[c]\" },\n]", {{Kind::key, {"a"}}}},
      {"s = '''\n[x]\n'''\nt = \"\"\"\n[y]\\\n\"\"\"\"\"", {{Kind::key, {"s"}}, {Kind::key, {"t"}}}},
      {"t = {\n  u = 1,\n}\n[v]", {{Kind::key, {"t"}}, {Kind::table, {"v"}}}},
      {"d = 1979-05-27 07:32:00Z # when\ne.'f' = true", {{Kind::key, {"d"}}, {Kind::key, {"e", "f"}}}},
  };
  for (const auto& c : cases) {
    const auto found = toml_lexer::statements(c.text);
    ASSERT_TRUE(found) << c.text << ": " << found.error().description();
    std::vector<std::pair<Kind, Path>> got;
    for (const auto& statement : *found) got.emplace_back(statement.kind, statement.path);
    EXPECT_EQ(got, c.found) << c.text;
  }
  const auto spread = toml_lexer::statements("a = [\n  1,\n]  # c\nb = 'x'");
  ASSERT_TRUE(spread);
  EXPECT_EQ((*spread)[0].first_line, 0);
  EXPECT_EQ((*spread)[0].last_line, 2);
  EXPECT_EQ((*spread)[0].value, "[\n  1,\n]");
  EXPECT_EQ((*spread)[0].after, "  # c");
  EXPECT_EQ((*spread)[1].value, "'x'");
  for (const std::string bad : {"a = '''open", "a = \"open", "a = [1", "[a", "a", "a = 1 b", "[a] x"}) {
    EXPECT_FALSE(toml_lexer::statements(bad)) << bad;
  }
  EXPECT_EQ(toml_lexer::statements("a = 1\nb = '''\n").error().description(),
            "line 3: a multi-line string without its closing quotes");
}

TEST(CodexConfigText, ReadsSingleLineStringsAndInlineTables) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  const std::vector<Case> strings = {
      {R"("a\"b\\\n\t\e\u00e9\U0001F600")", "a\"b\\\n\t\x1B\xC3\xA9\xF0\x9F\x98\x80"},
      {R"('C:\path' # c)", "C:\\path"},
      {R"("\q")", std::nullopt},
      {R"("\uD800")", std::nullopt},
      {R"("\U00110000")", std::nullopt},
      {R"("""x""")", std::nullopt},
      {R"("open)", std::nullopt},
      {R"("x" y)", std::nullopt},
  };
  for (const auto& c : strings) EXPECT_EQ(value_string(" " + c.text), c.value) << c.text;
  EXPECT_EQ(value_string(R"("\x41")"), "A");
  using Members = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(inline_table(R"( { Authorization = "Bearer x", 'k-2' = 'v' } # c)"),
            (Members{{"Authorization", "Bearer x"}, {"k-2", "v"}}));
  EXPECT_EQ(inline_table("{}"), Members{});
  for (const std::string bad : {R"({ a = "x", })", R"({ a = "x", a = "y" })", R"({ a.b = "x" })",
                                R"({ a = 1 })", R"({ a = "x" } tail)", R"({ a = "x")"}) {
    EXPECT_EQ(inline_table(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(CodexConfig::quoted("a\"\\\t\n\r\x01\x7F\xC3\xA9"),
            "\"a\\\"\\\\\\t\\n\\r\\u0001\\u007F\xC3\xA9\"");
}

TEST(CodexConfigAdd, AppendsTheEntryWithOneEmptyLineBefore) {
  EXPECT_EQ(added(std::nullopt), entry);
  EXPECT_EQ(added(""), entry);
  EXPECT_EQ(added("model = \"x\""), "model = \"x\"\n\n" + entry);
  EXPECT_EQ(added("model = \"x\"\n\n"), "model = \"x\"\n\n" + entry);
  EXPECT_EQ(added("a = 1\r\nb = 2\n"), crlf("a = 1\nb = 2\n\n" + entry));
  EXPECT_EQ(entry_lines({"my server", 1, "t", ""})[0], "[mcp_servers.\"my server\"]");
  EXPECT_EQ(entry_lines({"", 1, "t", ""})[0], "[mcp_servers.\"\"]");
  EXPECT_EQ(codex_snippet(endpoint), entry.substr(0, entry.size() - 1));
}

TEST(CodexConfigAdd, UpdatesTheTableInPlace) {
  const std::string before =
      "x = 1\n"
      "[mcp_servers.lumetra]   # mine\n"
      "url = \"http://old\"\n"
      "command = \"nc\"\n"
      "http_headers.X = \"1\"\n"
      "startup_timeout_sec = 20\n"
      "\n"
      "[mcp_servers.lumetra.env]\n"
      "A = \"b\"\n"
      "\n"
      "[mcp_servers.lumetra.tools]\n"
      "allowed = [\"x\"]\n";
  EXPECT_EQ(added(before),
            "x = 1\n"
            "[mcp_servers.lumetra]   # mine\n"
            "url = \"http://127.0.0.1:30123/mcp\"\n"
            "http_headers = { Authorization = \"Bearer tok\" }\n"
            "startup_timeout_sec = 20\n"
            "\n"
            "[mcp_servers.lumetra.tools]\n"
            "allowed = [\"x\"]\n");
}

TEST(CodexConfigAdd, RefusesShapesItCannotChangeSafely) {
  // The table's own lines that span several lines still let its state be read.
  const std::vector<std::pair<std::string, ConnectionState>> unusual = {
      {"[mcp_servers.lumetra]\nargs = [\n  \"a\",\n]\n", ConnectionState::elsewhere()},
      {"[mcp_servers.lumetra]\nurl = \"\"\"\nx\"\"\"\n", ConnectionState::elsewhere()},
      {"[[mcp_servers.lumetra]]\nurl = \"x\"\n", ConnectionState::unreadable()},
      {"mcp_servers.lumetra.url = \"x\"\n", ConnectionState::unreadable()},
      {"mcp_servers = { lumetra = { url = \"x\" } }\n", ConnectionState::unreadable()},
      {"[mcp_servers]\nlumetra = { url = \"x\" }\n", ConnectionState::unreadable()},
      {"[mcp_servers]\nlumetra.url = \"x\"\n", ConnectionState::unreadable()},
      {"[[mcp_servers.lumetra.env]]\n", ConnectionState::unreadable()},
  };
  for (const auto& [text, read] : unusual) {
    EXPECT_EQ(add(text, endpoint), unusual_entry) << text;
    EXPECT_EQ(state(text, endpoint), read) << text;
  }
  // A header inside a multi-line string is no table.
  EXPECT_EQ(added("s = '''\n[mcp_servers.lumetra]\n'''"), "s = '''\n[mcp_servers.lumetra]\n'''\n\n" + entry);
  EXPECT_EQ(added("s = \"\"\"\n[mcp_servers.lumetra]\n\"\"\"\n"),
            "s = \"\"\"\n[mcp_servers.lumetra]\n\"\"\"\n\n" + entry);
}

TEST(CodexConfigAdd, TakesOverTheFormerTable) {
  EXPECT_EQ(added("[mcp_servers.corvel] # old\nurl = \"http://old\"\nstartup_timeout_sec = 5\n"
                  "[mcp_servers.corvel.tools]\nx = 1\n"),
            "[mcp_servers.lumetra] # old\nurl = \"http://127.0.0.1:30123/mcp\"\n"
            "http_headers = { Authorization = \"Bearer tok\" }\nstartup_timeout_sec = 5\n"
            "[mcp_servers.lumetra.tools]\nx = 1\n");
  EXPECT_EQ(added("[mcp_servers.corvel]\nurl = \"http://old\"\n\n[mcp_servers.lumetra]\nurl = \"x\"\n"),
            "[mcp_servers.lumetra]\nurl = \"http://127.0.0.1:30123/mcp\"\n"
            "http_headers = { Authorization = \"Bearer tok\" }\n");
}

// Files whose shapes the line heuristics once misread: a "[1]" inside a multi-line array, quoted keys with
// escapes or spaces, a lone sub-table, an unclosed string. Each edit is as TOML reads the file, and a
// second edit changes nothing more.
TEST(CodexConfigAdd, EditsAsTomlReadsTheFile) {
  const std::string ours = entry.substr(entry.find('\n') + 1);
  struct Case {
    std::string text;
    bool adding;
    std::expected<std::string, Problem> result;
  };
  const std::vector<Case> cases = {
      {"[mcp_servers.\"lum\\u0065tra\"]\nurl = \"http://old\"\n", true,
       "[mcp_servers.\"lum\\u0065tra\"]\n" + ours},
      {"a = [\n[1]\n]\nmcp_servers.lumetra.url = \"x\"\n", true, unusual_entry},
      {"model = \"o3\"\n[mcp_servers.lumetra]\nurl = \"http://127.0.0.1:30123/mcp\"\nextra = [\n[1]\n]\n",
       false, "model = \"o3\"\n"},
      {"[mcp_servers.\" lumetra\"]\ncommand = \"theirs\"\n", false,
       "[mcp_servers.\" lumetra\"]\ncommand = \"theirs\"\n"},
      {"[mcp_servers.\" lumetra\"]\ncommand = \"theirs\"\n", true,
       "[mcp_servers.\" lumetra\"]\ncommand = \"theirs\"\n\n" + entry},
      {"[mcp_servers.lumetra.env]", true, entry},
      {"[mcp_servers.lumetra.http_headers]\nX = \"y\"\n[mcp_servers.lumetra.tools]\n", true,
       "[mcp_servers.lumetra.tools]\n\n" + entry},
      {"[[mcp_servers]]\nx = 1\n", true, unusual_entry},
      {"mcp_servers.other.url = \"x\"\n", true, unusual_entry},
  };
  for (const auto& c : cases) {
    const auto once = c.adding ? add(c.text, endpoint) : remove(c.text, "lumetra");
    EXPECT_EQ(once, c.result) << c.text;
    if (!once) continue;
    EXPECT_TRUE(toml::parse(*once)) << *once;
    EXPECT_EQ(c.adding ? add(*once, endpoint) : remove(*once, "lumetra"), once) << c.text;
    if (c.adding) {
      EXPECT_EQ(state(*once, endpoint), ConnectionState::connected()) << c.text;
    }
  }
  // A multi-line string left open: not TOML, so nothing is written and the place is given.
  const std::string open = "a = 1\n'''";
  const auto refused = add(open, endpoint);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Problem::Kind::not_toml);
  EXPECT_NE(refused.error().text.find("line 2"), std::string::npos) << refused.error().text;
  EXPECT_EQ(remove(open, "lumetra").error().kind, Problem::Kind::not_toml);
  EXPECT_EQ(state(open, endpoint), ConnectionState::unreadable());
  for (const std::string twice : {"a = 1\na = 2\n", "[mcp_servers.lumetra]\n[mcp_servers.lumetra]\n"}) {
    EXPECT_EQ(add(twice, endpoint).error().kind, Problem::Kind::not_toml) << twice;
    EXPECT_EQ(state(twice, endpoint), ConnectionState::unreadable()) << twice;
  }
}

// The former table is renamed only where nothing of ours is there yet; beside a sub-table of ours it goes.
TEST(CodexConfigAdd, TakesOverTheFormerTableOnlyWhereNothingOfOursIs) {
  EXPECT_EQ(added("[mcp_servers.corvel]\nurl = \"http://old\"\n[mcp_servers.corvel.tools]\nx = 1\n"
                  "[mcp_servers.lumetra.tools]\ny = 2\n"),
            "[mcp_servers.lumetra.tools]\ny = 2\n\n" + entry);
}

TEST(CodexConfigRemove, RemovesTheTablesAndLeavesTheRest) {
  for (const std::string text : {"a = 1\r\nb = 2", "", "[other]\nx = 1\n"}) EXPECT_EQ(removed(text), text);
  EXPECT_EQ(removed(entry), "");
  EXPECT_EQ(removed("a = 1\n\n[mcp_servers.lumetra]\nurl = \"x\"\n\n\n# kept comment\n[b]\nc = 2\n"),
            "a = 1\n\n# kept comment\n[b]\nc = 2\n");
  EXPECT_EQ(removed("a = 1\n\n[mcp_servers.lumetra]\nurl = \"x\"\n# trailing note\n"),
            "a = 1\n\n# trailing note\n");
  EXPECT_EQ(
      removed("[mcp_servers.corvel]\nx = 1\n[mcp_servers.lumetra]\ny = 2\n[mcp_servers.lumetra.env]\n[z]\n"),
      "[z]\n");
  EXPECT_EQ(remove("[[mcp_servers.lumetra]]\n", "lumetra"), unusual_entry);
  // Our sub-tables without our table are ours too, beside the former table or alone.
  EXPECT_EQ(removed("[mcp_servers.corvel] # old\nurl = \"x\"\n\n[mcp_servers.lumetra.env]\nA = \"b\"\n[c]\n"),
            "[c]\n");
  EXPECT_EQ(removed("a = 1\n[mcp_servers.lumetra.env]\nA = \"b\"\n"), "a = 1\n");
}

TEST(CodexConfigState, ConnectedOnlyForExactlyOurEntry) {
  struct Case {
    std::optional<std::string> text;
    ConnectionState state;
  };
  const std::string url = "http://127.0.0.1:30123/mcp";
  const std::vector<Case> cases = {
      {std::nullopt, ConnectionState::not_connected()},
      {"", ConnectionState::not_connected()},
      {entry, ConnectionState::connected()},
      {"[mcp_servers.lumetra]\nurl = 'http://127.0.0.1:30123/mcp' # c\n"
       "http_headers = {Authorization='Bearer tok'} # c\n",
       ConnectionState::connected()},
      {"[mcp_servers.lumetra]\nurl = \"" + url + "\"\nhttp_headers = { Authorization = \"Bearer tok\", }\n",
       ConnectionState::elsewhere(url)},
      {"[mcp_servers.lumetra]\nurl = \"" + url + "\"\nhttp_headers = { Authorization = \"Bearer old\" }\n",
       ConnectionState::elsewhere(url)},
      {"[mcp_servers.lumetra]\nurl = \"" + url + "\"\n", ConnectionState::elsewhere(url)},
      {entry + "command = \"nc\"\n", ConnectionState::elsewhere(url)},
      {"[mcp_servers.lumetra]\nurl = \"http://127.0.0.1:1/mcp\"\n",
       ConnectionState::elsewhere("http://127.0.0.1:1/mcp")},
      {"[mcp_servers.lumetra]\ncommand = \"npx\"\n", ConnectionState::elsewhere("npx")},
      {"[mcp_servers.lumetra]\nurl = 5\n", ConnectionState::elsewhere()},
      {entry + "[mcp_servers.corvel]\nurl = \"http://old\"\n", ConnectionState::elsewhere("http://old")},
      {"[mcp_servers.corvel]\ncommand = \"old\"\n", ConnectionState::elsewhere("old")},
      {"[mcp_servers.corvel]\n", ConnectionState::elsewhere()},
      {"[[mcp_servers.lumetra]]\n", ConnectionState::unreadable()},
  };
  for (const auto& c : cases) EXPECT_EQ(state(c.text, endpoint), c.state) << c.text.value_or("<none>");
}

// Every file the editor writes from the fixture (as it is and with CRLF endings) is read by tomllib and
// toml++; tomllib confirms that only our table changed, and the lines outside our tables are the input's.
TEST(CodexConfigPeer, ParsersReadWhatWeWroteAndOnlyOurTableChanged) {
  const std::string fixture = testing::read_text(std::string(KIROVA_TEST_DATA) + "/codex_config.toml");
  ASSERT_FALSE(fixture.empty());
  const bool python = testing::have_program("python3");
  if (!python) std::cerr << "python3 is not installed: only toml++ reads the results\n";
  const std::string script = R"(
import sys, tomllib
with open(sys.argv[1], 'rb') as f: before = tomllib.load(f)
with open(sys.argv[2], 'rb') as f: after = tomllib.load(f)
SERVER_KEYS = ('command', 'args', 'env', 'env_vars', 'cwd', 'url', 'bearer_token', 'bearer_token_env_var', 'http_headers', 'env_http_headers', 'http_headers_helper')
ours = before.setdefault('mcp_servers', {}).pop('lumetra', None)
mine = after.get('mcp_servers', {}).pop('lumetra', None)
if sys.argv[3] == 'add':
    kept = {k: v for k, v in ours.items() if k not in SERVER_KEYS}
    ok = mine == dict(kept, url='http://127.0.0.1:30123/mcp', http_headers={'Authorization': 'Bearer tok'})
else:
    ok = mine is None
print('same' if ok and before == after else 'differ: %r\n%r\n%r' % (before, after, mine))
)";
  testing::TempFolder folder;
  for (const std::string& input : {fixture, crlf(fixture)}) {
    for (const std::string operation : {"add", "remove"}) {
      const auto output = operation == "add" ? add(input, endpoint) : remove(input, "lumetra");
      ASSERT_TRUE(output) << operation;
      const auto parsed = toml::parse(*output);
      EXPECT_TRUE(parsed) << operation << ": " << (parsed ? "" : parsed.error().description());
      // Apart from our tables (each up to its last content line and the blank lines after it), the lines
      // are the input's, byte for byte.
      auto outside = [](const std::string& text) {
        const Lines lines(text);
        std::set<int> ours;
        for (const auto& table : lines.sections()) {
          if (table.path.size() < 2 || table.path[0] != "mcp_servers" || table.path[1] != "lumetra") continue;
          const auto [first, stop] = lines.removal_range(table);
          for (int i = first; i < stop; ++i) ours.insert(i);
        }
        std::string kept;
        for (int i = 0; i < static_cast<int>(lines.lines().size()); ++i) {
          if (!ours.contains(i)) kept += lines.lines()[i] + "\n";
        }
        return kept;
      };
      EXPECT_EQ(outside(*output), outside(input)) << operation;
      EXPECT_EQ(Lines(*output).newline(), Lines(input).newline());
      if (!python) continue;
      testing::write_text(folder / "in.toml", input);
      testing::write_text(folder / "out.toml", *output);
      const auto run = testing::run_peer("python3", {"-c", script, (folder / "in.toml").string(),
                                                     (folder / "out.toml").string(), operation});
      EXPECT_EQ(run.output, "same\n") << operation;
    }
  }
  EXPECT_EQ(state(*add(fixture, endpoint), endpoint), ConnectionState::connected());
}

}  // namespace
}  // namespace kirova::models::connections::codex_config_tests
