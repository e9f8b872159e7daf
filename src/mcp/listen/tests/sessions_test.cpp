// The socket transport: JSON-RPC lines over the Unix socket, answered in order, and the line loop
// on its own for the cases that need a reader the socket can't easily give.
#include <gtest/gtest.h>

#include "mcp/listen/tests/peer.h"
#include "mcp/serve_lines.h"

namespace kirova::listen::testing {
namespace {

class Sessions : public ListenerTest {};

TEST_F(Sessions, LinesAreAnsweredInOrderOneLineEach) {
  start();
  UniqueFd fd = connect_unix(socket_path());
  ASSERT_TRUE(fd);
  // Blank lines, a notification and two requests in one write; only the requests get lines.
  send_text(fd.get(), "\r\n   \n{\"method\":\"notifications/initialized\"}\n{\"id\":1}\r\n{\"id\":2}\n");
  EXPECT_EQ(nlohmann::json::parse(read_line(fd.get()))["id"], 1);
  EXPECT_EQ(read_line(fd.get()),
            nlohmann::json({{"id", 2}, {"jsonrpc", "2.0"}, {"result", "{\"id\":2}\n"}}).dump() + "\n");
  EXPECT_EQ(fake_->calls(), 3);  // the notification reached the handler; the blank lines didn't
}

TEST_F(Sessions, ALineThatIsNotUtf8GetsAnErrorAndTheSessionGoesOn) {
  start();
  UniqueFd fd = connect_unix(socket_path());
  send_text(fd.get(), "{\"id\":\"\xff\"}\n");
  EXPECT_EQ(read_line(fd.get()),
            R"({"error":{"code":-32700,"message":"not UTF-8: invalid byte 0xFF at offset 7"},)"
            R"("id":null,"jsonrpc":"2.0"})"
            "\n");
  send_text(fd.get(), "{\"id\":3}\n");
  EXPECT_EQ(nlohmann::json::parse(read_line(fd.get()))["id"], 3);
}

TEST_F(Sessions, AFinalMessageWithoutALineFeedIsStillAnswered) {
  start();
  UniqueFd fd = connect_unix(socket_path());
  send_text(fd.get(), "{\"id\":4}");
  ::shutdown(fd.get(), SHUT_WR);
  EXPECT_EQ(nlohmann::json::parse(read_to_end(fd.get()))["id"], 4);
}

TEST_F(Sessions, AWriteFailureEndsTheSessionWithALogLine) {
  start();
  StderrLog log;
  {
    UniqueFd fd = connect_unix(socket_path());
    fake_->hold();
    send_text(fd.get(), "{\"id\":5}\n");
    ASSERT_TRUE(fake_->wait_running(1));
  }  // gone before its answer is written
  fake_->release();
  EXPECT_TRUE(log.wait_for("[mcp] session ended: Broken pipe\n")) << log.text();
}

// A reader that produces `size` bytes of one endless line.
base::BufferedReader endless_line(std::size_t size) {
  auto left = std::make_shared<std::size_t>(size);
  return base::BufferedReader([left](char* buffer, std::size_t room) -> base::Result<std::size_t> {
    const std::size_t take = std::min(room, *left);
    std::fill_n(buffer, take, ' ');
    *left -= take;
    return take;
  });
}

TEST(ServeLines, ALineOverTheLimitIsRefusedAndEndsTheSession) {
  std::string written;
  const mcp::LineWriter write = [&](std::string_view bytes) -> base::Result<void> {
    written += bytes;
    return {};
  };
  int calls = 0;
  const mcp::TextHandler handle = [&](std::string_view) -> std::optional<nlohmann::json> {
    ++calls;
    return std::nullopt;
  };

  base::BufferedReader over = endless_line(mcp::MAX_MESSAGE_BYTES + 3);
  const auto ended = mcp::serve_lines(handle, over, write);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().to_string(), "a line is over 65 MB");
  EXPECT_EQ(written,
            R"({"error":{"code":-32700,"message":"a message is at most 65 MB"},"id":null,"jsonrpc":"2.0"})"
            "\n");
  EXPECT_EQ(calls, 0);

  // Exactly the limit (of blanks, so the handler isn't asked) is still a line.
  written.clear();
  base::BufferedReader at_limit = endless_line(mcp::MAX_MESSAGE_BYTES);
  EXPECT_TRUE(mcp::serve_lines(handle, at_limit, write));
  EXPECT_EQ(written, "");
}

TEST(ServeLines, AReadFailureEndsTheLoopWithIt) {
  base::BufferedReader failing(
      [](char*, std::size_t) -> base::Result<std::size_t> { return base::fail("Connection reset by peer"); });
  const auto ended = mcp::serve_lines([](std::string_view) { return std::optional<nlohmann::json>(); },
                                      failing, [](std::string_view) -> base::Result<void> { return {}; });
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().to_string(), "Connection reset by peer");
}

}  // namespace
}  // namespace kirova::listen::testing
