// The renderer's HTTP client against a loopback server that answers with bytes the test writes.
#include "dlna/http.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_server.h"

namespace kirova::dlna {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::Request;

// Gives each connection the same bytes, whatever it asks, and then closes it, since `hold` stays
// false; the "until close" and "cut short" cases depend on that close. The lambda keeps its own
// copy of `bytes`. The server can be neither copied nor moved, so it has to be returned as an
// unnamed value, built straight in the caller's variable.
FakeHttpServer answering(std::string bytes) {
  return FakeHttpServer([bytes](const Request&) { return testing::Answer(bytes); });
}

TEST(HttpClient, ReadsEveryBodyFraming) {
  struct Case {
    const char* name;
    std::string answer;
    std::uint16_t status;
    std::string body;
  };
  // The chunked case joins 4 bytes "wiki" and 5 bytes "pedia" into 9; the ";ext=1" extension and
  // the "X: y" trailer must not reach the body. Sizes are hexadecimal, so "A" announces the ten
  // digits. A 100 answer is skipped for the one behind it, and a 204 ends with its head.
  const Case cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
      {"content length ignores what follows", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", 200, "he"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nwiki\r\n5\r\npedia\r\n0\r\nX: "
       "y\r\n\r\n",
       200, "wikipedia"},
      {"chunked in capitals",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", 200,
       "0123456789"},
      {"until close", "HTTP/1.0 200 OK\r\nServer: old\r\n\r\nall of it", 200, "all of it"},
      {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", 200, "abc"},
      {"error status is an answer", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops",
       500, "oops"},
      {"interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, ""},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
  };
  // One client takes all the cases in turn, so nothing left over from one answer may show in the
  // next.
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = answering(c.answer);
    auto response = client.get(server.url("/x"), 2s);
    // A 404 or 500 passes here too: an error means that no complete answer came, not that the
    // status was bad.
    ASSERT_TRUE(response) << response.error().to_string();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST(HttpClient, FailsOnBrokenOrOversizedAnswers) {
  // One byte over the limit, the closest length that must fail.
  const std::string big(HttpClient::kMaxBody + 1, 'x');
  std::string chunked_flood = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each chunk is 0x10000 = 65536 bytes. Sixteen make exactly 1048576, so the seventeenth goes
  // over. No closing "0" chunk follows, so the client has to stop on the running total and not on
  // a size known beforehand.
  for (int i = 0; i < 20; ++i) chunked_flood += "10000\r\n" + std::string(0x10000, 'y') + "\r\n";
  std::string header_flood = "HTTP/1.1 200 OK\r\n";
  // Each line is 37 bytes, about 111000 in all. The case adds the blank line that ends the head,
  // so the length is the only thing wrong with it.
  for (int i = 0; i < 3000; ++i) header_flood += "X-Filler: 0123456789012345678901234\r\n";
  struct Case {
    const char* name;
    std::string answer;
    std::string error;  // the end of the error text
  };
  // Each answer has one defect and names the message it must give. In "bad chunk end" the size 2
  // takes "ab" and leaves "c" where the line end belongs. Twenty F digits need 80 bits, so the
  // size must be refused and not wrapped to a small number. "declared too long" sends no body at
  // all: the header alone must be enough to refuse it.
  const Case cases[] = {
      {"garbage", "hello there\r\n\r\n", "not an HTTP answer"},
      {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", "not an HTTP answer"},
      {"nothing at all", "", "connection closed before the answer ended"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       "connection closed before the answer ended"},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "bad length \"-1\""},
      {"bad chunk end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       "bad chunk end"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad length \"zz\""},
      {"declared too long", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n",
       "answer body is over 1048576 bytes"},
      {"too long until close", "HTTP/1.1 200 OK\r\n\r\n" + big, "answer body is over 1048576 bytes"},
      {"too long in chunks", chunked_flood, "answer body is over 1048576 bytes"},
      {"chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n",
       "bad length \"FFFFFFFFFFFFFFFFFFFF\""},
      {"too many headers", header_flood + "\r\n", "answer headers too long"},
      {"unknown encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "unknown encoding \"gzip\""},
      // What a peer wrote is quoted short and escaped, however long the line it sent.
      {"long chunk size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(600, 'z') + "\r\n",
       "bad length \"" + std::string(64, 'z') + "\u2026\""},
      {"encoding with controls", "HTTP/1.1 200 OK\r\nTransfer-Encoding: g\x1b[31mzip\r\n\r\n",
       "unknown encoding \"g\\x1b[31mzip\""},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = answering(c.answer);
    auto response = client.get(server.url("/x"), 5s);
    ASSERT_FALSE(response);
    auto text = response.error().to_string();
    // The cause is matched at the end and the method and URL at the start, because the URL holds
    // the server's port and cannot stand in the table.
    EXPECT_TRUE(text.ends_with(c.error)) << text;
    EXPECT_TRUE(text.starts_with("GET " + server.url("/x") + ": ")) << text;
  }
}

TEST(HttpClient, GivesUpAtTheTimeLimit) {
  FakeHttpServer silent([](const Request&) { return testing::silence(); });
  // A server that sends its head and then stalls counts the same.
  FakeHttpServer stalling([](const Request&) {
    // Three of the ten promised bytes, then an open connection: the limit has to cover reading the
    // body as well as waiting for the head.
    return testing::Answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true);
  });
  // The limit given here applies to the `get` calls below, which pass none; the `post` further
  // down brings its own 200 ms.
  HttpClient client(300ms);
  for (auto* server : {&silent, &stalling}) {
    auto start = std::chrono::steady_clock::now();
    auto response = client.get(server->url("/"));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().cause(), "timed out");
    // The lower bound shows that the client really waited, and did not fail early for another
    // reason.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5min);  // ended, though the server never would: only a hang takes this long
  }
  auto start = std::chrono::steady_clock::now();
  auto response = client.post(silent.url("/"), {}, "body", 200ms);
  EXPECT_FALSE(response);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);  // only a hang takes this long
}

TEST(HttpClient, SendsARequestWithItsHeadersInOrder) {
  FakeHttpServer server([](const Request&) { return testing::http_answer(200, "ok"); });
  HttpClient client;
  // The query belongs in the request target, but the fragment stays with the client: the server
  // must see "/upnp/control?x=1".
  auto response = client.post(server.url("/upnp/control?x=1#frag"),
                              {{"Content-Type", "text/xml"}, {"SOAPACTION", "\"a#b\""}}, "<body/>", 2s);
  ASSERT_TRUE(response) << response.error().to_string();
  EXPECT_EQ(response->header("content-length"), "2");
  auto requests = server.requests();
  // Checked before indexing; it also shows that the request was sent once.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/upnp/control?x=1");
  EXPECT_EQ(requests[0].body, "<body/>");
  const auto& head = requests[0].head;
  EXPECT_NE(head.find(fmt::format("\r\nHost: 127.0.0.1:{}\r\n", server.port())), std::string::npos) << head;
  // The line break on both sides makes the match a whole header line, with its name spelled as the
  // caller gave it.
  auto type = head.find("\r\nContent-Type: text/xml\r\n");
  auto action = head.find("\r\nSOAPACTION: \"a#b\"\r\n");
  // `npos` is the largest value, so without these two checks a missing SOAPACTION would still
  // count as coming after Content-Type.
  ASSERT_NE(type, std::string::npos);
  ASSERT_NE(action, std::string::npos);
  EXPECT_LT(type, action);
  // "<body/>" is 7 bytes; the caller gave no length, so the client must add it.
  EXPECT_NE(head.find("\r\nContent-Length: 7"), std::string::npos);
}

TEST(HttpClient, ConnectionRefusedIsAnError) {
  // The server goes away at the end of the block, which leaves a URL whose port nobody listens on.
  // 111 is Linux's ECONNREFUSED.
  std::string url;
  {
    auto server = answering("");
    url = server.url("/");
  }
  auto response = HttpClient().get(url, 2s);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().cause(), "Connection refused (os error 111)");
}

TEST(ParseUrl, AcceptsOnlyPlainHttpToIpLiterals) {
  auto url = parse_url("http://192.0.2.1:49494/description.xml");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "192.0.2.1");
  EXPECT_EQ(url->port, 49494);
  EXPECT_EQ(url->target, "/description.xml");
  // The scheme matches in any case; a missing port becomes 80 and a missing path "/".
  auto bare = parse_url("HTTP://192.0.2.1");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->port, 80);
  EXPECT_EQ(bare->target, "/");
  // A query straight after the port still needs a path, so "/" goes in front of it.
  EXPECT_EQ(parse_url("http://192.0.2.1:8080?x=1")->target, "/?x=1");
  auto v6 = parse_url("http://[::1]:8080/a");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->ip.family, AF_INET6);
  // The host keeps its brackets, while `ip` holds the parsed address.
  EXPECT_EQ(v6->host, "[::1]");

  // Host names are refused, even localhost, as are user info, ports outside 1 to 65535, an
  // unclosed bracket and an address with three parts.
  for (const char* bad : {"https://192.0.2.1/", "http://tv.local/desc.xml", "http://localhost:80/",
                          "http://user@192.0.2.1/", "http://192.0.2.1:0/", "http://192.0.2.1:99999/",
                          "http://192.0.2.1:x/", "ftp://192.0.2.1/", "http://[::1/", "http://1.2.3/"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
}

}  // namespace
}  // namespace kirova::dlna
