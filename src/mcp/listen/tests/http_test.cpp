// The HTTP transport against raw sockets: every status, reason, message and extra header, the
// exact bytes of an answer, which refusals are logged, and the head's deadline.
#include <gtest/gtest.h>

#include "mcp/listen/tests/peer.h"

namespace kirova::listen::testing {
namespace {

// Each test starts a listener, sends it hand-written request bytes over loopback TCP, and compares
// the answer that comes back before the connection closes. Start has to come first, because fill
// writes the port it yields into the request text. A table of requests drives the first test, from
// fill through send_text to parse_answer. The later tests each take a behaviour that a table row
// can't show, such as exact bytes, interim answers, deadlines and clients that stall or keep
// sending. PING is 40 bytes long, the number some requests write out as their Content-Length.
constexpr std::string_view PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Fills {port}, {token} and {len} (the size of what follows the head) into a raw request.
std::string fill(std::string text, std::uint16_t port) {
  // Replaces each occurrence, since a request may name {port} more than once, as the "host twice"
  // row does. The search restarts from the beginning after each replacement, so a value that
  // contained its own key would loop forever.
  const auto replace = [&](std::string_view key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  };
  replace("{port}", std::to_string(port));
  replace("{token}", std::string(TOKEN));
  // The "blank lines first" row opens with \r\n\r\n. A search from position 0 would take that for
  // the end of the head, and {len} would then count the whole request.
  const std::size_t from = text.find_first_not_of("\r\n");  // past blank lines before the request
  std::size_t head_end = text.find("\r\n\r\n", from), end_size = 4;
  // Reached only when no \r\n\r\n follows, as in the "bare line feeds" row. There the separator is
  // 2 bytes, so subtracting 4 would make {len} 38 for a 40-byte ping.
  if (head_end == std::string::npos) head_end = text.find("\n\n", from), end_size = 2;
  // The size is worked out before {len} is replaced, and the placeholder stands before head_end,
  // so its own length doesn't matter. A head with no end keeps its text unchanged.
  if (head_end != std::string::npos) replace("{len}", std::to_string(text.size() - head_end - end_size));
  return text;
}

struct Case {
  const char* name;
  std::string request;
  int status;
  std::string reason;
  std::string message;  // of the error page; empty for a success
  // Written whole, as "Name: value", and split by the test. Empty also means that the answer may
  // carry nothing beyond the four usual headers.
  std::string extra_header = "";
  // Matters only for a status of 400 or more: a success is expected to log nothing whatever this
  // says. False marks a refusal that must leave stderr empty.
  bool logged = true;
};

// A macro, so that the compiler joins it to the literals around it. It stops before the blank
// line, which lets a row add its own headers after it.
#define GOOD_HEAD \
  "Host: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\nContent-Type: application/json\r\n"
// Adds the length and the blank line that ends the head, so a row's extra headers have to come
// before it. The body repeats PING because a string_view can't be joined to literals this way.
#define PING_BODY "Content-Length: {len}\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}"

// Rows start from a request that would succeed and change what they are about, so a refusal points
// to one check. Some numbers are chosen closely: 68157441 is 65 * 1024 * 1024 + 1, one byte over
// the limit, and is refused without any body being sent. In "length twice" both lengths are 40, so
// even equal copies are refused. The chunk sizes are hexadecimal: 10 is the 16 bytes up to "2.0",
// and 18 is the remaining 24, which together make the 40 of PING.
const Case CASES[] = {
    {"well formed", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 200, "OK", ""},
    {"blank lines first", "\r\n\r\nPOST /mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 200, "OK", ""},
    {"bare line feeds",
     "POST /mcp HTTP/1.1\nHost: 127.0.0.1:{port}\nAuthorization: Bearer {token}\n"
     "Content-Type: application/json\nContent-Length: {len}\n\n" +
         std::string(PING),
     200, "OK", ""},
    {"HTTP/1.0", "POST /mcp HTTP/1.0\r\n" GOOD_HEAD PING_BODY, 200, "OK", ""},
    {"two spaces", "POST  /mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 400, "Bad Request", "not an HTTP request"},
    {"no version", "POST /mcp\r\n" GOOD_HEAD PING_BODY, 400, "Bad Request", "not an HTTP request"},
    {"HTTP/2", "POST /mcp HTTP/2\r\n" GOOD_HEAD PING_BODY, 505, "HTTP Version Not Supported",
     "HTTP/1.1 only"},
    {"header without colon", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Oops\r\n" PING_BODY, 400, "Bad Request",
     "a header without a colon"},
    {"space in a name", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Bad Name: x\r\n" PING_BODY, 400, "Bad Request",
     "a header's name has spaces"},
    {"empty name", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD ": x\r\n" PING_BODY, 400, "Bad Request",
     "a header's name has spaces"},
    {"head not UTF-8", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "X-Name: \xff\r\n" PING_BODY, 400, "Bad Request",
     "the headers aren't text"},
    {"head ends early", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1", 400, "Bad Request",
     "the request ends early"},
    {"head too long", "POST /mcp HTTP/1.1\r\nX-Filler: " + std::string(17000, 'f') + "\r\n\r\n", 431,
     "Request Header Fields Too Large", "the headers are too long"},

    // Host: only this server's own names, so a web page can't reach it by rebinding a name.
    {"no host",
     "POST /mcp HTTP/1.1\r\nAuthorization: Bearer {token}\r\nContent-Type: application/json\r\n" PING_BODY,
     403, "Forbidden", "this server only answers requests for 127.0.0.1"},
    {"rebinding",
     "POST /mcp HTTP/1.1\r\nHost: attacker.example:{port}\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     403, "Forbidden", "this server only answers requests for 127.0.0.1"},
    {"host without port",
     "POST /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     403, "Forbidden", "this server only answers requests for 127.0.0.1"},
    {"host with another port",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1{port}\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     403, "Forbidden", "this server only answers requests for 127.0.0.1"},
    {"host in capitals",
     "POST /mcp HTTP/1.1\r\nHost: LOCALHOST:{port}\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     200, "OK", ""},
    {"host ipv6",
     "POST /mcp HTTP/1.1\r\nHost: [::1]:{port}\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     200, "OK", ""},
    {"host twice", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Host: 127.0.0.1:{port}\r\n" PING_BODY, 400,
     "Bad Request", "host is sent twice"},

    {"origin of this server",
     "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Origin: http://localhost:{port}\r\n" PING_BODY, 200, "OK", ""},
    {"origin null", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Origin: null\r\n" PING_BODY, 403, "Forbidden",
     "web pages can't use this server"},
    {"a web page", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Origin: https://example.com\r\n" PING_BODY, 403,
     "Forbidden", "web pages can't use this server"},

    {"query", "POST /mcp?x=1 HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 200, "OK", ""},
    {"trailing slash", "POST /mcp/ HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 404, "Not Found", "MCP is at /mcp"},
    {"absolute target", "POST http://127.0.0.1:{port}/mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 404, "Not Found",
     "MCP is at /mcp"},

    {"GET", "GET /mcp HTTP/1.1\r\n" GOOD_HEAD "\r\n", 405, "Method Not Allowed",
     "only POST: this server sends no events", "Allow: POST", false},
    {"lower-case post", "post /mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, 405, "Method Not Allowed",
     "only POST: this server sends no events", "Allow: POST", false},

    {"no token",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n" PING_BODY, 401,
     "Unauthorized", "the token is missing or wrong: connect this app again in Lumetra's Settings",
     "WWW-Authenticate: Bearer realm=\"Lumetra\""},
    {"wrong token",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}x\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     401, "Unauthorized", "the token is missing or wrong: connect this app again in Lumetra's Settings",
     "WWW-Authenticate: Bearer realm=\"Lumetra\""},
    {"scheme alone",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     401, "Unauthorized", "the token is missing or wrong: connect this app again in Lumetra's Settings",
     "WWW-Authenticate: Bearer realm=\"Lumetra\""},
    {"another scheme",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     401, "Unauthorized", "the token is missing or wrong: connect this app again in Lumetra's Settings",
     "WWW-Authenticate: Bearer realm=\"Lumetra\""},
    {"lower-case scheme, two spaces",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: bearer  {token}\r\n"
     "Content-Type: application/json\r\n" PING_BODY,
     200, "OK", ""},

    {"known protocol version",
     "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "MCP-Protocol-Version: 2025-06-18\r\n" PING_BODY, 200, "OK", ""},
    {"unknown protocol version",
     "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "MCP-Protocol-Version: 2030-01-01\r\n" PING_BODY, 400, "Bad Request",
     "MCP version 2030-01-01 isn't one this server speaks (2025-11-25, 2025-06-18, 2025-03-26, 2024-11-05)",
     "", false},

    {"json with charset",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: Application/JSON ; charset=utf-8\r\n" PING_BODY,
     200, "OK", ""},
    {"another media type",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
     "Content-Type: text/plain\r\n" PING_BODY,
     415, "Unsupported Media Type", "send JSON (Content-Type: application/json)"},
    {"no media type",
     "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n" PING_BODY, 415,
     "Unsupported Media Type", "send JSON (Content-Type: application/json)"},

    {"no length", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "\r\n", 411, "Length Required", "send a Content-Length"},
    {"length twice", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Content-Length: 40\r\n" PING_BODY, 400,
     "Bad Request", "content-length is sent twice"},
    {"chunked",
     "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Transfer-Encoding: chunked\r\n\r\n"
     "10;name=value\r\n{\"jsonrpc\":\"2.0\"\r\n18\n,\"id\":1,\"method\":\"ping\"}\n0\r\nX-Trailer: y\r\n\r\n",
     200, "OK", ""},
    {"body too large", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Content-Length: 68157441\r\n\r\n", 413,
     "Content Too Large", "a message is at most 65 MB"},
    {"body not UTF-8", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Content-Length: 3\r\n\r\n\"\xff\"", 400,
     "Bad Request", "the body isn't UTF-8", "", false},
    {"body ends early", "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Content-Length: 100\r\n\r\n{\"id\":", 400,
     "Bad Request", "the body ends early"},
};

class Http : public ListenerTest {};

// One listener serves all the rows, but each row opens its own connection, because the listener
// closes after an answer and read_to_end relies on that close.
TEST_F(Http, EveryStatusReasonMessageAndHeader) {
  start();
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    UniqueFd fd = connect_tcp(port());
    send_text(fd.get(), fill(c.request, port()));
    ::shutdown(fd.get(), SHUT_WR);  // so a request that ends early ends here
    const HttpAnswer answer = parse_answer(read_to_end(fd.get()));
    // Taken once the connection has ended, so the listener has to write its refusal line before it
    // closes for the line to be found here.
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reason, c.reason);
    EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.header("Connection"), "close");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    // An empty message marks a row that should succeed. The id of 1 is the one in the ping, so it
    // shows that the body was read and answered.
    if (c.message.empty()) {
      EXPECT_EQ(nlohmann::json::parse(answer.body)["id"], 1);
    } else {
      const auto body = nlohmann::json::parse(answer.body);
      // JSON-RPC leaves -32000 to the server to define. The id is null even when the request body
      // had one, as these refusals aren't answers to a particular message.
      EXPECT_EQ(body["error"]["code"], -32000);
      EXPECT_EQ(body["id"], nullptr);
      EXPECT_EQ(answer.message(), "Lumetra: " + c.message);
    }
    if (!c.extra_header.empty()) {
      // For "Allow: POST" the colon is at 5: the name is the first 5 characters, and the value
      // starts at 7, past the colon and the space.
      const std::size_t colon = c.extra_header.find(": ");
      EXPECT_EQ(answer.header(c.extra_header.substr(0, colon)), c.extra_header.substr(colon + 2));
    }
    // An exact count, so a header the row doesn't name fails the test too.
    EXPECT_EQ(answer.headers.size(), 4u + (c.extra_header.empty() ? 0 : 1));
    const std::string refusal = fmt::format("[mcp] refused: {} {}\n", c.status, c.reason);
    // The whole captured text is compared, so a second line would fail as well. A 403 expects
    // "[mcp] refused: 403 Forbidden", without the message; the GET row's 405 expects nothing.
    EXPECT_EQ(log, c.status >= 400 && c.logged ? refusal : "");
  }
}

TEST_F(Http, AnErrorAnswerIsWrittenByteForByte) {
  start();
  // This request lacks a Content-Type and a length as well as the token. Getting 401 shows that
  // the token is checked before either of them.
  const HttpAnswer answer = exchange(fill("POST /mcp HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n", port()));
  const std::string body =
      R"({"error":{"code":-32000,"message":"Lumetra: the token is missing or wrong: connect this app again in )"
      R"(Lumetra's Settings"},"id":null,"jsonrpc":"2.0"})";
  EXPECT_EQ(answer.raw,
            fmt::format("HTTP/1.1 401 Unauthorized\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
                        "Connection: close\r\nContent-Type: application/json\r\n"
                        "WWW-Authenticate: Bearer realm=\"Lumetra\"\r\n\r\n{}",
                        body.size(), body));
}

TEST_F(Http, ASuccessCarriesTheHandlersAnswerAsCompactJson) {
  start();
  const HttpAnswer answer = exchange(request(PING));
  // The fake handler's result is the text it was given, so equality also shows that the body
  // reached it unchanged. dump() without arguments writes no spaces and sorts the keys.
  EXPECT_EQ(answer.body, nlohmann::json({{"id", 1}, {"jsonrpc", "2.0"}, {"result", PING}}).dump());
  EXPECT_EQ(
      answer.raw.substr(0, answer.raw.find("\r\n\r\n") + 4),
      fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Type: application/json\r\n\r\n",
                  answer.body.size()));
}

TEST_F(Http, AnAnswerThatIsntUtf8GoesOutWithReplacements) {
  start();
  // The byte FF can't occur in UTF-8, and the JSON library's dump() throws on it by default. EF BF
  // BD in the expected body is U+FFFD, the replacement character.
  fake_->answer_with("face \"r\xFFin\"");
  const HttpAnswer answer = exchange(request(PING));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"face \\\"r\xEF\xBF\xBD"
            "in\\\"\"}");
}

TEST_F(Http, ANotificationIsAcceptedWithAnEmptyBody) {
  start();
  const HttpAnswer answer = exchange(request(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  // Without a body there is no Content-Type either, so only three headers are left.
  EXPECT_EQ(answer.raw,
            "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n");
  // The notification still has to reach the handler; a 202 alone wouldn't show that.
  EXPECT_EQ(fake_->calls(), 1);
}

TEST_F(Http, ContinueIsSentOnlyAfterTheLengthChecks) {
  start();
  UniqueFd fd = connect_tcp(port());
  send_text(
      fd.get(),
      fill("POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Expect: 100-Continue\r\nContent-Length: 40\r\n\r\n", port()));
  // Both lines of the interim answer are read before the body is sent. Left unread, they would be
  // what parse_answer finds first, giving 100 instead of 200.
  EXPECT_EQ(read_line(fd.get()), "HTTP/1.1 100 Continue\r\n");
  EXPECT_EQ(read_line(fd.get()), "\r\n");
  send_text(fd.get(), PING);
  EXPECT_EQ(parse_answer(read_to_end(fd.get())).status, 200);

  // Too large: the refusal comes at once, with no invitation to send first.
  const HttpAnswer refused = exchange(fill(
      "POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Expect: 100-continue\r\nContent-Length: 68157441\r\n\r\n", port()));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.raw.find("100 Continue"), std::string::npos);
}

TEST_F(Http, AClientThatSendsNothingGets408AtTheHeadDeadline) {
  ListenOptions options;
  options.http.head = 300ms;
  start(options);
  // The sending side stays open on purpose: a client that closes it without sending a byte gets no
  // answer at all, not a 408.
  UniqueFd silent = connect_tcp(port());
  const HttpAnswer answer = parse_answer(read_to_end(silent.get()));
  EXPECT_EQ(answer.status, 408);
  EXPECT_EQ(answer.reason, "Request Timeout");
  EXPECT_EQ(answer.message(), "Lumetra: the request took too long");

  // A head that stops coming part way through gets the same.
  UniqueFd slow = connect_tcp(port());
  send_text(slow.get(), fill("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", port()));
  EXPECT_EQ(parse_answer(read_to_end(slow.get())).status, 408);
}

// Heads that trickle in hold no slot: a client that sends its request whole is answered while more of
// them than there are slots are still coming, long before their head time runs out.
TEST_F(Http, TricklingHeadsDontKeepOutAWholeRequest) {
  ListenOptions options;
  // Far longer than the test should run, so an expiring head can't be what makes room for the
  // whole request.
  options.http.head = std::chrono::minutes(10);
  start(options);
  std::vector<UniqueFd> trickling;
  // Twice the number of slots, so they would all be taken if an unfinished head held one. The
  // vector keeps the connections open.
  for (std::size_t i = 0; i < 2 * MAX_HTTP_CONNECTIONS; ++i) {
    trickling.push_back(connect_tcp(port()));
    send_text(trickling.back().get(), "POST /mcp HTTP/1.1\r\nHost: 12");
  }
  EXPECT_EQ(exchange(fill("POST /mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, port())).status, 200);
  // One more byte makes each of these heads progress without finishing it, and the next request
  // must still be answered.
  for (UniqueFd& fd : trickling) send_text(fd.get(), "7");
  EXPECT_EQ(exchange(fill("POST /mcp HTTP/1.1\r\n" GOOD_HEAD PING_BODY, port())).status, 200);
}

TEST_F(Http, ABodyThatStopsComingEndsAtTheRequestDeadline) {
  ListenOptions options;
  options.http.request = 500ms;
  start(options);
  UniqueFd fd = connect_tcp(port());
  // One byte of the promised 100 arrives, and the connection stays open. Time running out here
  // gives the 400 of a body cut short, not the 408 of a late head.
  send_text(fd.get(), fill("POST /mcp HTTP/1.1\r\n" GOOD_HEAD "Content-Length: 100\r\n\r\n{", port()));
  const HttpAnswer answer = parse_answer(read_to_end(fd.get()));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.message(), "Lumetra: the body ends early");
}

TEST_F(Http, AConnectAndCloseGetsNoAnswer) {
  start();
  ::testing::internal::CaptureStderr();
  UniqueFd fd = connect_tcp(port());
  ::shutdown(fd.get(), SHUT_WR);
  EXPECT_EQ(read_to_end(fd.get()), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Http, AnErrorAnswerReachesAClientStillSending) {
  start();
  // The refusal comes after the head while the client's body is still arriving. Without the
  // drain, closing with unread data would reset the connection and lose the answer.
  UniqueFd fd = connect_tcp(port());
  // The unknown host is enough to refuse from the head alone. The length matches what the sender
  // thread goes on to send.
  send_text(fd.get(), fill("POST /mcp HTTP/1.1\r\nHost: nowhere\r\nContent-Length: 900000\r\n\r\n", port()));
  // A thread of its own, because sending this much can block once the socket buffers fill, while
  // the test has to be reading. The send's result is ignored, as the listener may close first.
  std::thread sender([&] {
    (void)base::send_all(fd.get(), std::string(900000, 'x'));
    ::shutdown(fd.get(), SHUT_WR);
  });
  const HttpAnswer answer = parse_answer(read_to_end(fd.get()));
  // Joined before fd goes out of scope, since the thread uses it by reference; destroying a thread
  // that is still joinable would also end the program.
  sender.join();
  EXPECT_EQ(answer.status, 403);
}

}  // namespace
}  // namespace kirova::listen::testing
