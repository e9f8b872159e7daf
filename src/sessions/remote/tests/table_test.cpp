// The host link's table of followed remote transcripts: offsets, partial lines, restarts, bounds, and the
// sessions it gives the scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sessions/lines.h"
#include "sessions/remote/link.h"

namespace kirova::sessions::remote {
namespace {

using namespace std::chrono_literals;
using Position = std::pair<std::uint64_t, std::string>;

Data frame(std::string path, std::uint64_t offset, std::string bytes, std::string agent = "claude_code") {
  const std::uint64_t length = bytes.size();
  return Data{.agent = std::move(agent),
              .offset = offset,
              .length = length,
              .mtime = 1.0e9 * 2,
              .path = std::move(path),
              .bytes = std::move(bytes)};
}

std::string user_line(std::string_view text) {
  return R"({"type":"user","timestamp":"2030-01-01T00:00:00Z","cwd":"/src/app","message":{"role":"user","content":")" +
         std::string(text) + "\"}}\n";
}

class Table : public testing::Test {
 protected:
  std::shared_ptr<SharedWindow> window_ = std::make_shared<SharedWindow>(7200s);
  HostLink link_{"me@build", std::nullopt, window_};
};

TEST_F(Table, OffsetsAndPartialLines) {
  ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", 500, "abc")));
  EXPECT_EQ(link_.file_position("/a.jsonl"), (Position{503, "abc"}));
  ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", 503, "def\ngh")));
  EXPECT_EQ(link_.file_position("/a.jsonl"), (Position{509, "gh"}));

  const auto mismatch = link_.apply_data(frame("/a.jsonl", 700, "x"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string(), "expected offset 509 of /a.jsonl, got 700");

  // Offset 0 for a file held at 509: started again on the host.
  ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", 0, "new")));
  EXPECT_EQ(link_.file_position("/a.jsonl"), (Position{3, "new"}));

  // A reconnection asks again for the pending bytes.
  const auto seen = link_.rewind_pending();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::uint64_t>("/a.jsonl", 0)));
}

TEST_F(Table, UntrustedFrames) {
  const auto unknown = link_.apply_data(frame("/a.jsonl", 0, "{}\n", "bard\n"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unknown agent \"bard\\n\"");

  ASSERT_TRUE(link_.apply_data(frame("/big.jsonl", UINT64_MAX - 2, "ab")));
  Data past = frame("/big.jsonl", UINT64_MAX, "ab");
  const auto overflow = link_.apply_data(past);
  ASSERT_FALSE(overflow);
  EXPECT_THAT(overflow.error().to_string(), testing::HasSubstr("overflow"));
}

TEST_F(Table, EndlessLineIsSkippedNotHeld) {
  const std::string chunk(1 << 20, 'x');
  std::uint64_t offset = 0;
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", offset, chunk)));
    offset += chunk.size();
    EXPECT_LE(link_.file_position("/a.jsonl")->second.size(), MAX_HELD_LINE);
  }
  // The rest of the long line is dropped; the next line is read.
  ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", offset, "tail\n" + user_line("hello"))));
  link_.on_hello();
  std::vector<std::pair<double, SessionView>> views;
  link_.append_sessions(0, now_seconds(), "build", views);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_THAT(views[0].second.log, testing::ElementsAre("› hello"));
}

// A session's last record with a tool result larger than any line held whole, in frames as the host
// sends it: read shrunk, so the session shows it, and never held as it came.
TEST_F(Table, ALongLastRecordIsReadShrunk) {
  const std::string opening = user_line("hello") + user_line(std::string(12 << 20, 'x'));
  std::uint64_t offset = 0;
  for (std::size_t at = 0; at < opening.size(); at += 1 << 20) {
    const std::string part = opening.substr(at, 1 << 20);
    ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", offset, part)));
    offset += part.size();
    EXPECT_LE(link_.file_position("/a.jsonl")->second.size(), lean::MAX_LINE);
  }
  link_.on_hello();
  std::vector<std::pair<double, SessionView>> views;
  link_.append_sessions(0, now_seconds(), "build", views);
  ASSERT_EQ(views.size(), 1u);
  ASSERT_EQ(views[0].second.log.size(), 2u);
  EXPECT_EQ(views[0].second.log[0], "› hello");
  EXPECT_TRUE(views[0].second.log[1].starts_with("› xxx")) << views[0].second.log[1].substr(0, 40);
}

TEST_F(Table, DeepRecordIsRefusedAndTheNextLineRead) {
  // Far past the records' depth limit: refused at parse, never copied or printed.
  const std::string deep = std::string(8000, '[') + std::string(8000, ']') + "\n";
  ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", 0, deep + user_line("after"))));
  link_.on_hello();
  std::vector<std::pair<double, SessionView>> views;
  link_.append_sessions(0, now_seconds(), "build", views);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_THAT(views[0].second.log, testing::ElementsAre("› after"));
}

TEST_F(Table, ManyPathsAreBounded) {
  for (std::size_t i = 0; i < MAX_REMOTE_FILES + 50; ++i) {
    ASSERT_TRUE(link_.apply_data(frame("/f" + std::to_string(i), 0, "x")));
  }
  EXPECT_EQ(link_.file_count(), MAX_REMOTE_FILES);
}

TEST_F(Table, SessionsOnlyWhileConnected) {
  ASSERT_TRUE(link_.apply_data(frame("/a.jsonl", 0, user_line("fix the build"))));
  std::vector<std::pair<double, SessionView>> views;
  link_.append_sessions(0, now_seconds(), "build", views);
  EXPECT_TRUE(views.empty());  // still Connecting

  link_.on_hello();
  link_.append_sessions(0, now_seconds(), "build", views);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].first, 2.0e9);
  EXPECT_EQ(views[0].second.host, "build");
  EXPECT_EQ(views[0].second.agent_id, "claude_code");
  EXPECT_EQ(views[0].second.project, "app");
  EXPECT_THAT(views[0].second.log, testing::ElementsAre("› fix the build"));

  views.clear();
  link_.append_sessions(2.0e9 + 1, now_seconds(), "build", views);
  EXPECT_TRUE(views.empty());  // changed before the cutoff
}

TEST_F(Table, HeartbeatDropsFilesPastTheWindow) {
  Data old = frame("/old.jsonl", 0, "{}\n");
  old.mtime = 1000;
  ASSERT_TRUE(link_.apply_data(old));
  Data unknown_time = frame("/now.jsonl", 0, "{}\n");
  unknown_time.mtime = 0;  // taken as now
  ASSERT_TRUE(link_.apply_data(unknown_time));
  link_.on_heartbeat(true);
  EXPECT_EQ(link_.file_count(), 2u);  // a pass that cut a file drops nothing
  link_.on_heartbeat(false);
  EXPECT_EQ(link_.file_count(), 1u);
  EXPECT_TRUE(link_.file_position("/now.jsonl"));
  EXPECT_TRUE(link_.status().last_seen);
}

TEST(LinkCommand, SshArgs) {
  EXPECT_THAT(
      ssh_args("ssh", "build", 2222, link_options()),
      testing::ElementsAre("ssh", "-o", "BatchMode=yes", "-o", "ServerAliveInterval=10", "-o",
                           "ServerAliveCountMax=3", "-o", "ConnectTimeout=10", "-o", "ControlMaster=no", "-o",
                           "ControlPath=none", "-p", "2222", "-T", "--", "build", "sh -s"));
  EXPECT_EQ(ssh_args("ssh", "build", std::nullopt, link_options()).size(), 17u);  // without "-p" 2222
}

TEST(LinkCommand, EndOfStreamOutcome) {
  const int exited_0 = 0;
  const int exited_255 = 255 << 8;
  const int killed = 9;
  EXPECT_EQ(end_of_stream_outcome(false, "", exited_0),
            (RunOutcome{false, HostState::Unreachable, "ssh exited with status 0"}));
  EXPECT_EQ(end_of_stream_outcome(false, "", killed),
            (RunOutcome{false, HostState::Unreachable, "the connection closed"}));
  const std::string denied = "Warning: x\nroot@127.0.0.1: Permission denied (publickey).\r\n  \n";
  EXPECT_EQ(end_of_stream_outcome(false, denied, exited_255),
            (RunOutcome{false, HostState::AuthFailed, "root@127.0.0.1: Permission denied (publickey)."}));
  EXPECT_EQ(end_of_stream_outcome(true, denied, exited_255),
            (RunOutcome{true, HostState::Unreachable, "root@127.0.0.1: Permission denied (publickey)."}));
  EXPECT_EQ(end_of_stream_outcome(false, "ssh: Could not resolve hostname x\n", exited_255).state,
            HostState::Unreachable);
}

TEST(LinkCommand, StderrTextIsBounded) {
  std::string text;
  const std::string line(1000, 'e');
  for (int i = 0; i < 200; ++i) append_stderr_line(text, line);
  EXPECT_LE(text.size(), 65536u + 1001u);
  append_stderr_line(text, "\xC3\xA9" + std::string(70000, 'y'));
  EXPECT_LE(text.size(), 32768u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(static_cast<unsigned char>(text.front()) & 0xC0, 0x80);
}

}  // namespace
}  // namespace kirova::sessions::remote
