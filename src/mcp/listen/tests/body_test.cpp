// The request body reader on a socket pair: lengths, chunks, limits, and "100 Continue".
#include "mcp/listen/body.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "base/reader.h"
#include "mcp/listen/tests/peer.h"

namespace kirova::listen::testing {
namespace {

struct Refusal {
  int status;
  std::string message;
};

struct Case {
  const char* name;
  Headers headers;
  std::string sent;
  std::variant<std::string, Refusal> expected;  // the body, or the refusal
};

const Refusal ENDS_EARLY{400, "the body ends early"};
const Refusal NOT_A_NUMBER{400, "Content-Length isn't a number"};
const Refusal ONLY_CHUNKED{501, "only chunked bodies, without a Content-Length"};
const Refusal NOT_HEX{400, "a chunk's size isn't hex"};
const Refusal TOO_LARGE{413, "a message is at most 65 MB"};

const Case CASES[] = {
    {"length", {{"content-length", "5"}}, "hello", std::string("hello")},
    {"length with plus", {{"content-length", "+5"}}, "hello", std::string("hello")},
    {"zero length", {{"content-length", "0"}}, "", std::string()},
    {"no length", {}, "hello", Refusal{411, "send a Content-Length"}},
    {"negative length", {{"content-length", "-5"}}, "hello", NOT_A_NUMBER},
    {"length and text", {{"content-length", "5 bytes"}}, "hello", NOT_A_NUMBER},
    {"empty length", {{"content-length", ""}}, "hello", NOT_A_NUMBER},
    {"sign alone", {{"content-length", "+"}}, "hello", NOT_A_NUMBER},
    {"two signs", {{"content-length", "++5"}}, "hello", NOT_A_NUMBER},
    {"overflow", {{"content-length", "18446744073709551616"}}, "hello", NOT_A_NUMBER},
    {"length twice",
     {{"content-length", "5"}, {"content-length", "5"}},
     "hello",
     Refusal{400, "content-length is sent twice"}},
    {"short body", {{"content-length", "10"}}, "hello", ENDS_EARLY},
    {"one byte over the limit", {{"content-length", "68157441"}}, "", TOO_LARGE},

    {"chunks",
     {{"transfer-encoding", "Chunked"}},
     "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n",
     std::string("hello world")},
    {"bare line feeds and trailers",
     {{"transfer-encoding", "chunked"}},
     "3 ; a=b\nabc\nA\n0123456789\n0\nX-Sum: 1\nX-Other: 2\n\n",
     std::string("abc0123456789")},
    {"upper-case hex with plus",
     {{"transfer-encoding", "chunked"}},
     "+A\r\n0123456789\r\n0\r\n\r\n",
     std::string("0123456789")},
    {"chunked and a length", {{"transfer-encoding", "chunked"}, {"content-length", "5"}}, "", ONLY_CHUNKED},
    {"a list ending in chunked", {{"transfer-encoding", "gzip, chunked"}}, "", ONLY_CHUNKED},
    {"not hex", {{"transfer-encoding", "chunked"}}, "xyz\r\nhello\r\n0\r\n\r\n", NOT_HEX},
    {"empty size", {{"transfer-encoding", "chunked"}}, "\r\n", NOT_HEX},
    {"size line too long",
     {{"transfer-encoding", "chunked"}},
     std::string(2000, '0') + "5\r\nhello\r\n0\r\n\r\n",
     ENDS_EARLY},
    {"data without its line end", {{"transfer-encoding", "chunked"}}, "5\r\nhelloX\r\n0\r\n\r\n", ENDS_EARLY},
    {"short chunk", {{"transfer-encoding", "chunked"}}, "a\r\nhello", ENDS_EARLY},
    {"no last chunk", {{"transfer-encoding", "chunked"}}, "5\r\nhello\r\n", ENDS_EARLY},
    {"trailers never end", {{"transfer-encoding", "chunked"}}, "0\r\nX-A: b\r\n", ENDS_EARLY},
    {"trailers too long",
     {{"transfer-encoding", "chunked"}},
     "0\r\n" + std::string(20000, 't') + "\r\n\r\n",
     ENDS_EARLY},
    {"chunks past the limit",
     {{"transfer-encoding", "chunked"}},
     "5\r\nhello\r\n" + fmt::format("{:x}", 68157440 - 4) + "\r\n",
     TOO_LARGE},
};

// Sends `sent` from the other end of a socket pair (then closes it) and reads the body.
std::expected<std::string, Answer> read_sent(const Headers& headers, const std::string& sent,
                                             std::string* interim = nullptr,
                                             std::shared_ptr<mcp::MessageBudget> budget = nullptr) {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd server(pair[0]), client(pair[1]);
  std::thread peer([&] {
    (void)base::send_all(client.get(), sent);
    ::shutdown(client.get(), SHUT_WR);
  });
  base::BufferedReader reader(base::fd_source(server.get()), 8192);
  mcp::MessageBudget::Share share = mcp::share_of(budget);
  auto body = read_body(reader, headers, server.get(), share);
  peer.join();
  server.reset();
  if (interim) *interim = read_to_end(client.get());
  return body;
}

// Every connection reads from one budget: a body it can't hold now is refused as too large, before it is
// read, and its share is given back with it.
TEST(ReadBody, ABodyTheSharedBudgetCantHoldIsRefusedAsTooLarge) {
  auto budget = std::make_shared<mcp::MessageBudget>(100);
  mcp::MessageBudget::Share other(budget);
  ASSERT_TRUE(other.grow_to(90));
  const Headers sized = {{"content-length", "20"}};
  const Headers chunked = {{"transfer-encoding", "chunked"}};
  const std::string twenty(20, 'x');
  const std::string chunks = "5\r\nhello\r\n14\r\n" + twenty + "\r\n0\r\n\r\n";
  for (const auto& [headers, sent] :
       std::vector<std::pair<Headers, std::string>>{{sized, twenty}, {chunked, chunks}}) {
    const auto refused = read_sent(headers, sent, nullptr, budget);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 413);
    EXPECT_EQ(budget->in_use(), 90u);
  }
  other.release();
  EXPECT_EQ(read_sent(sized, twenty, nullptr, budget).value(), twenty);
  EXPECT_EQ(read_sent(chunked, chunks, nullptr, budget).value(), "hello" + twenty);
  EXPECT_EQ(budget->in_use(), 0u);
}

TEST(ReadBody, LengthsChunksAndTheirRefusals) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const auto body = read_sent(c.headers, c.sent);
    if (const auto* expected = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(body) << body.error().body;
      EXPECT_EQ(*body, *expected);
    } else {
      const auto& refusal = std::get<Refusal>(c.expected);
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error().status, refusal.status);
      EXPECT_EQ(nlohmann::json::parse(body.error().body)["error"]["message"], "Lumetra: " + refusal.message);
    }
  }
}

TEST(ReadBody, ExactlyTheLimitIsRead) {
  const std::string big(68157440, 'b');
  const auto body = read_sent({{"content-length", "68157440"}}, big);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), big.size());
}

TEST(ReadBody, ContinueIsSentOnlyWhenAskedAndOnlyAfterTheLengthChecks) {
  std::string interim;
  ASSERT_TRUE(read_sent({{"content-length", "2"}, {"expect", "100-CONTINUE"}}, "{}", &interim));
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");

  ASSERT_TRUE(
      read_sent({{"transfer-encoding", "chunked"}, {"expect", "100-continue"}}, "0\r\n\r\n", &interim));
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");

  ASSERT_TRUE(read_sent({{"content-length", "2"}, {"expect", "something-else"}}, "{}", &interim));
  EXPECT_EQ(interim, "");

  for (const Headers& refused : {Headers{{"content-length", "68157441"}, {"expect", "100-continue"}},
                                 Headers{{"expect", "100-continue"}}}) {
    EXPECT_FALSE(read_sent(refused, "", &interim));
    EXPECT_EQ(interim, "");
  }

  const auto twice =
      read_sent({{"content-length", "2"}, {"expect", "100-continue"}, {"expect", "100-continue"}}, "{}");
  ASSERT_FALSE(twice);
  EXPECT_EQ(nlohmann::json::parse(twice.error().body)["error"]["message"], "Lumetra: expect is sent twice");
}

TEST(ErrorPage, IsAJsonRpcErrorWithItsMembersInOrder) {
  const Answer page = error_page(404, "Not Found", "MCP is at /mcp");
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(page.reason, "Not Found");
  EXPECT_TRUE(page.extra_headers.empty());
  EXPECT_EQ(page.body,
            R"({"error":{"code":-32000,"message":"Lumetra: MCP is at /mcp"},"id":null,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace kirova::listen::testing
