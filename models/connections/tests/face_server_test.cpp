// The face tools endpoint: which token and port a start keeps or replaces and when it saves them, the
// bias-free draw, the endpoint's texts with their shell quoting, and the slug.
#include "models/connections/face_server.h"

#include <gtest/gtest.h>

#include "models/connections/secure_random.h"
#include "models/store.h"

namespace kirova::models::connections {
namespace {

struct StartRecord {
  std::int64_t port = -1;
  std::string token;
  std::optional<std::string> token_saved_before;
};

FaceServerStatus start_with(MemoryStore& store, StartRecord& record, EngineResult<std::int64_t> answer) {
  return FaceServer::start(
      store, "lumetra", "/run/mcp.sock",
      [&](std::int64_t port, const std::string& token) -> EngineResult<std::int64_t> {
        record = {port, token, store.mcp_token()};
        if (answer && *answer == 0) return port;
        return answer;
      },
      [](const EngineError& error) { return "couldn't: " + error_text(error); });
}

TEST(FaceServerStart, KeepsAUsableTokenAndReplacesOthersBeforeTheServerStarts) {
  const std::string thirty_two(32, 'x');
  struct Case {
    std::optional<std::string> saved;
    bool kept;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},         {std::string(31, 'x'), false}, {thirty_two, true},
      {thirty_two + " tail", false}, {thirty_two + "\t", false},    {thirty_two + "\xC3\xA9", false},
      {std::string(40, '~'), true},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    store.set_mcp_token(c.saved);
    StartRecord record;
    start_with(store, record, 0);
    if (c.kept) {
      EXPECT_EQ(record.token, *c.saved);
    } else {
      EXPECT_EQ(record.token.size(), 64u);
      EXPECT_EQ(record.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_EQ(record.token_saved_before, record.token);
  }
}

TEST(FaceServerStart, KeepsAValidPortAndDrawsOneOtherwise) {
  for (std::optional<std::int64_t> saved :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(-1),
        std::optional<std::int64_t>(65536), std::optional<std::int64_t>(1),
        std::optional<std::int64_t>(65535)}) {
    MemoryStore store;
    store.set_mcp_port(saved);
    StartRecord record;
    start_with(store, record, 0);
    if (saved == 1 || saved == 65535) {
      EXPECT_EQ(record.port, *saved);
    } else {
      EXPECT_GE(record.port, 30000);
      EXPECT_LE(record.port, 39999);
    }
  }
}

TEST(FaceServerStart, SavesTheBoundPortOrTheTriedOneOnFailure) {
  MemoryStore store;
  store.set_mcp_port(30123);
  StartRecord record;
  const auto serving = start_with(store, record, 31000);
  ASSERT_NE(serving.endpoint(), nullptr);
  EXPECT_EQ(*serving.endpoint(), (MCPEndpoint{"lumetra", 31000, record.token, "/run/mcp.sock"}));
  EXPECT_EQ(store.mcp_port(), 31000);

  const auto failed = start_with(store, record, std::unexpected(EngineError{"the socket is taken"}));
  EXPECT_EQ(failed, FaceServerStatus::failed("couldn't: the socket is taken"));
  EXPECT_EQ(record.port, 31000);
  EXPECT_EQ(store.mcp_port(), 31000);
  EXPECT_EQ(store.mcp_token(), record.token);
}

TEST(FaceServerRandom, DrawsAgainWhenTheLowHalfFallsInTheBiasedRange) {
  std::vector<std::uint64_t> words = {0, UINT64_MAX};
  std::size_t used = 0;
  // 2^64 mod 3 is 1, so r = 0 (low half 0) is drawn again; r = 2^64 - 1 gives 2.
  EXPECT_EQ(random_below(3, [&] { return words[used++]; }), 2u);
  EXPECT_EQ(used, 2u);
  used = 0;
  words = {UINT64_MAX / 2 + 2};  // 2^63 + 1: a low half of 10000, taken at once
  EXPECT_EQ(random_below(10000, [&] { return words[used++]; }), 5000u);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(random_below(7), 7u);
  EXPECT_EQ(random_below(1), 0u);
}

TEST(MCPEndpointTexts, WritesEveryTextAnAppNeeds) {
  const MCPEndpoint endpoint{"lumetra", 30123, "tok", "/home/me/.local/share/Lumetra/mcp sock"};
  EXPECT_EQ(endpoint.url(), "http://127.0.0.1:30123/mcp");
  EXPECT_EQ(endpoint.authorization(), "Bearer tok");
  EXPECT_EQ(
      endpoint.claude_arguments(),
      (std::vector<std::string>{"mcp", "add", "--transport", "http", "--scope", "user", "lumetra",
                                "http://127.0.0.1:30123/mcp", "--header", "Authorization: Bearer tok"}));
  EXPECT_EQ(endpoint.claude_command_line(),
            "claude mcp add --transport http --scope user lumetra http://127.0.0.1:30123/mcp --header "
            "'Authorization: Bearer tok'");
  EXPECT_EQ(MCPEndpoint({"x", 1, "", "/Users/me/Library/Application Support/Lumetra/mcp.sock"})
                .bridge_command_line(),
            "/usr/bin/nc -U '/Users/me/Library/Application Support/Lumetra/mcp.sock'");
  EXPECT_EQ(
      endpoint.http_entry(),
      "{\n  \"mcpServers\": {\n    \"lumetra\": {\n      \"type\": \"http\",\n      \"url\": "
      "\"http://127.0.0.1:30123/mcp\",\n      \"headers\": {\n        \"Authorization\": \"Bearer tok\"\n"
      "      }\n    }\n  }\n}\n");
  EXPECT_EQ(
      endpoint.command_entry(),
      "{\n  \"mcpServers\": {\n    \"lumetra\": {\n      \"command\": \"/usr/bin/nc\",\n      \"args\": [\n"
      "        \"-U\",\n        \"/home/me/.local/share/Lumetra/mcp sock\"\n      ]\n    }\n  }\n}\n");
}

TEST(MCPEndpointTexts, QuotesWordsTheShellWouldChange) {
  const std::vector<std::pair<std::string, std::string>> words = {
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"--header", "--header"},
      {"a/b._-+=:@,9Z", "a/b._-+=:@,9Z"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"$HOME", "'$HOME'"},
      {"a b", "'a b'"},
  };
  for (const auto& [word, quoted] : words) EXPECT_EQ(shell_quoted(word), quoted) << word;
  EXPECT_FALSE(needs_quoting("http://127.0.0.1:30123/mcp"));
}

TEST(AppIdentitySlug, LowerCasesAndJoinsThePieces) {
  EXPECT_EQ(AppIdentity::slug("Lumetra"), "lumetra");
  EXPECT_EQ(AppIdentity::slug(" Big  Screen\tApp "), "big-screen-app");
  EXPECT_EQ(AppIdentity::slug("\xC3\x89"
                              "CRAN\xE2\x80\x83"
                              "Line\nTwo\xC2\xA0"
                              "X"),
            "\xC3\xA9"
            "cran-line-two-x");
  EXPECT_EQ(AppIdentity::slug(""), "");
  EXPECT_EQ(AppIdentity::slug("   "), "");
  EXPECT_FALSE(AppIdentity::name().empty());
  EXPECT_EQ(&AppIdentity::name(), &AppIdentity::name());
}

}  // namespace
}  // namespace kirova::models::connections
