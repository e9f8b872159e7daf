// The request head: what is taken from it, the bounds on reading it, and log escaping.
#include "stream/request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kirova::stream {
namespace {

using namespace std::chrono_literals;

// A connected pair of stream sockets: a test writes the request on `client`, and the code under
// test reads it from `server`. A `client` of -1 means that end is already closed.
struct Pair {
  int server = -1, client = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server = fds[0];
    client = fds[1];
  }
  ~Pair() {
    ::close(server);
    // After `close_client` the descriptor number may belong to something else in the process, so
    // it must not be closed a second time.
    if (client >= 0) ::close(client);
  }
  void send(std::string_view bytes) const {
    // A short write fails the check too. The assertion returns from `send` only, so the calling
    // test carries on.
    ASSERT_EQ(::write(client, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_client() { ::close(std::exchange(client, -1)); }
};

TEST(RequestHead, TakesMethodAndTargetFromTheRequestLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string method, target;
  };
  const Case cases[] = {
      {"full head", "GET /live.ts?x=1 HTTP/1.1\r\nHost: tv\r\nUser-Agent: a\r\n\r\n", "GET", "/live.ts?x=1"},
      {"bare line feeds", "HEAD /frame.jpg HTTP/1.0\nHost: tv\n\n", "HEAD", "/frame.jpg"},
      {"closed after the request line", "GET /frame.jpg HTTP/1.1\r\n", "GET", "/frame.jpg"},
      {"closed in the middle of the line", "GET /fr", "GET", "/fr"},
      {"nothing at all", "", "", ""},
      {"method alone", "BREW\r\n\r\n", "BREW", ""},
      {"extra spaces", "  GET   /a   HTTP/1.1\r\n\r\n", "GET", "/a"},
      {"UTF-8 target", "GET /caf\xC3\xA9 HTTP/1.1\r\n\r\n", "GET", "/caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    Pair pair;
    pair.send(c.bytes);
    // Bytes already written stay readable after the close, and then the reader meets end of file.
    // That counts as the end of the head, so "GET /fr" still yields the target "/fr" and an empty
    // connection yields two empty strings, not errors.
    pair.close_client();
    auto head = read_request_head(pair.server, {});
    ASSERT_TRUE(head) << c.name << ": " << head.error().to_string();
    EXPECT_EQ(head->method, c.method) << c.name;
    EXPECT_EQ(head->target, c.target) << c.name;
  }
}

TEST(RequestHead, StopsAtTheEmptyLineWithoutWaitingForMore) {
  Pair pair;
  pair.send("GET / HTTP/1.1\r\nHost: tv\r\n\r\n");  // the client keeps the connection open
  // A reader that waited for end of file would run into the 5 s limit here and return an error
  // instead of a head.
  auto head = read_request_head(pair.server, {.max_line_bytes = 8192, .max_lines = 100, .time_limit = 5s});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->target, "/");
}

TEST(RequestHead, BoundsEndAHeadThatWillNotEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    bool keep_open;
    const char* error;
  };
  std::string many_lines = "GET / HTTP/1.1\r\n";
  // With the request line this makes 21 lines, past the limit of 10 used below.
  for (int i = 0; i < 20; ++i) many_lines += "X-Line: " + std::to_string(i) + "\r\n";
  // Only "never finished" keeps the client open: after a close, its two lines would pass as a
  // complete head and the time limit would never be reached.
  const Case cases[] = {
      {"long line", "GET /" + std::string(300, 'a'), false, "a line of the request head is over 256 bytes"},
      {"long header", "GET / HTTP/1.1\r\nX: " + std::string(300, 'b') + "\r\n\r\n", false,
       "a line of the request head is over 256 bytes"},
      {"too many lines", many_lines, false, "the request head has more than 10 lines"},
      {"never finished", "GET / HTTP/1.1\r\nHost: tv\r\n", true, "the request head did not arrive in time"},
      {"request line not UTF-8", "GET /\xFF HTTP/1.1\r\n\r\n", false, "the request line is not UTF-8 text"},
      {"header not UTF-8", "GET / HTTP/1.1\r\nX: \xC0\xAF\r\n\r\n", false, "a header line is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    Pair pair;
    pair.send(c.bytes);
    if (!c.keep_open) pair.close_client();
    const auto start = std::chrono::steady_clock::now();
    auto head = read_request_head(pair.server, {.max_line_bytes = 256, .max_lines = 10, .time_limit = 300ms});
    ASSERT_FALSE(head) << c.name;
    EXPECT_EQ(head.error().to_string(), c.error) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5min) << c.name;  // only a hang takes this long
  }
}

TEST(RequestHead, TimeLimitCoversTheWholeHeadNotEachRead) {
  Pair pair;
  std::atomic<bool> done = false;
  // One byte every 50 ms keeps each single read short, so a 400 ms limit restarted by each read
  // would not expire. The bytes hold no line feed, and only about eight arrive within the limit,
  // so the line bound of 8192 can't end the head first.
  std::thread dribble([&] {
    pair.send("GET / HTTP/1.1\r\n");
    for (int i = 0; i < 24000 && !done; ++i) {  // 20 minutes of dribbling, far past the limit
      std::this_thread::sleep_for(50ms);
      (void)::write(pair.client, "X", 1);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto head = read_request_head(pair.server, {.max_line_bytes = 8192, .max_lines = 100, .time_limit = 400ms});
  const auto took = std::chrono::steady_clock::now() - start;
  // Ends the dribbling at its next check, so the join is quick. The join has to come before the
  // assertions: a failed ASSERT returns from the test, and destroying a thread that is still
  // joinable terminates the process.
  done = true;
  dribble.join();
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().to_string(), "the request head did not arrive in time");
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 10min);  // well before the dribbling would end
}

// The cut is at the first question mark, so "/a?b?c" gives "/a", and a target of only "?" gives an
// empty route.
TEST(Route, IsTheTargetBeforeItsQuery) {
  EXPECT_EQ(route_of("/live.ts?x=1"), "/live.ts");
  EXPECT_EQ(route_of("/live.ts"), "/live.ts");
  EXPECT_EQ(route_of("?"), "");
  EXPECT_EQ(route_of("/a?b?c"), "/a");
}

TEST(Utf8, AcceptsTextAndRejectsBrokenForms) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The rejected forms include a sequence cut short (C3), overlong spellings of "/" (C0 AF and E0
  // 80 AF), a surrogate (ED A0 80 is U+D800), a value just past the last code point (F4 90 80 80
  // is U+110000) and a lone continuation byte (80). A NUL is valid text; the explicit length of 3
  // keeps the string from ending at it.
  const Case cases[] = {
      {"plain", true},         {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
      {"\xFF", false},         {"\xC3", false},
      {"\xC0\xAF", false},     {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\x80", false},         {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(EscapeForLog, WritesControlCharactersVisibly) {
  struct Case {
    std::string in, out;
  };
  // The backslash is itself escaped, so a client that sends the literal text "\x0d" can't be
  // mistaken for one that sent a carriage return. C2 9B encodes the control character U+009B and
  // comes out by code point, while a printable é passes unchanged. That literal is split because
  // "\x9B2" would be read as one longer hex escape.
  const Case cases[] = {
      {"/live.ts?x=1", "/live.ts?x=1"},
      {"/a\r\n[http] forged line", "/a\\x0d\\x0a[http] forged line"},
      {"/\x1b[31mred", "/\\x1b[31mred"},
      {"/\x7f\t", "/\\x7f\\x09"},
      {"/back\\slash", "/back\\x5cslash"},
      {"/\xC2\x9B"
       "2J",
       "/\\u{9b}2J"},
      {"/caf\xC3\xA9", "/caf\xC3\xA9"},
      {std::string("/\0", 2), "/\\x00"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_log(c.in), c.out) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace kirova::stream
