// The socket transport: JSON-RPC lines over the Unix socket, answered in order.
#include <gtest/gtest.h>

#include "mcp/listen/tests/peer.h"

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

TEST_F(Sessions, AnAnswerThatIsntUtf8GoesOutWithReplacementsAndTheSessionGoesOn) {
  start();
  UniqueFd fd = connect_unix(socket_path());
  fake_->answer_with("face \"r\xFF\xFEin\": it can't be read");
  send_text(fd.get(), "{\"id\":6}\n{\"id\":7}\n");
  for (int id : {6, 7}) {
    EXPECT_EQ(read_line(fd.get()), "{\"id\":" + std::to_string(id) +
                                       ",\"jsonrpc\":\"2.0\",\"result\":\"face \\\"r\xEF\xBF\xBD\xEF\xBF\xBD"
                                       "in\\\": it can't be read\"}\n");
  }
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

}  // namespace
}  // namespace kirova::listen::testing
