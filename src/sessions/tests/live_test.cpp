// Claude Code's live state files: what they say, and which of them still speak for a running process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "sessions/claude_live.h"

namespace kirova::sessions {
namespace {

namespace fs = std::filesystem;
using Kind = LiveStatus::Kind;

// Written by Claude Code 2.1.347 while its permission prompt was on screen (a run of our own, offline
// against a mock of the model API); the socket and tmux members are as it wrote them.
constexpr const char* WRITTEN =
    R"({"pid":20818,"sessionId":"586752d6-06cd-4dfb-bb99-40cf1ff1d61d","cwd":"/tmp/cc/home/proj",)"
    R"("startedAt":1797546509133,"procStart":"2106750","version":"2.1.347","peerProtocol":1,)"
    R"("peerFeatures":["notify_idle","reply_across_default_dirs","artifact_yield"],"kind":"interactive",)"
    R"("entrypoint":"cli","pidDomain":"linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[4026531836]",)"
    R"("asksForConvertedSkills":null,"tmux":"0:@0.%0","messagingSocketPath":"/tmp/cc-socks/20818.sock",)"
    R"("name":"proj-2b","nameSource":"derived","nameSince":1797546509133,"status":"waiting",)"
    R"("updatedAt":1797546516911,"statusUpdatedAt":1797546516911,"waitingFor":"permission prompt"})";

TEST(ClaudeLive, ReadsWhatTheCliWrites) {
  const std::optional<LiveFile> file = parse_claude_live(WRITTEN);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->session_id, "586752d6-06cd-4dfb-bb99-40cf1ff1d61d");
  EXPECT_EQ(file->pid, 20818);
  EXPECT_EQ(file->proc_start, "2106750");
  EXPECT_EQ(file->status, (LiveStatus{Kind::permission, 1797546516.911}));

  struct Case {
    const char* text;
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {R"({"pid":7,"sessionId":"s","status":"busy"})", Kind::busy},
      {R"({"pid":7,"sessionId":"s","status":"idle"})", Kind::idle},
      {R"({"pid":7,"sessionId":"s","status":"waiting","waitingFor":"input needed"})", Kind::question},
      {R"({"pid":7,"sessionId":"s","status":"waiting"})", Kind::question},
      {R"({"pid":7,"sessionId":"s","status":"sleeping"})", std::nullopt},
      {R"({"pid":7,"status":"busy"})", std::nullopt},
      {R"({"pid":"7","sessionId":"s","status":"busy"})", std::nullopt},
      {R"({"pid":0,"sessionId":"s","status":"busy"})", std::nullopt},
      {R"({"pid":7,"sessionId":"s","sta)", std::nullopt},  // caught while being replaced
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LiveFile> parsed = parse_claude_live(c.text);
    EXPECT_EQ(parsed ? std::optional(parsed->status.kind) : std::nullopt, c.kind) << c.text;
  }
}

std::string own_start() { return process_start(::getpid()).value_or(""); }

std::string own_namespace() { return fs::read_symlink("/proc/self/ns/pid").string(); }

// A file whose process is gone reads as ended: the CLI takes its file back on a clean exit (2.1.347, `claude
// -p` and interactive), so one left behind is of a CLI that was killed or crashed mid-turn.
TEST(ClaudeLive, RunningProcessesSpeakAndEndedOnesSayTheirTurnIsOver) {
  const fs::path folder = fs::temp_directory_path() / fmt::format("claude-live-{}", ::getpid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name) << text;
  };
  const auto live_file = [](std::string_view session, long long pid, std::string_view start,
                            std::string_view domain) {
    return fmt::format(R"({{"pid":{},"sessionId":"{}","procStart":"{}","pidDomain":"linux:m:{}",)"
                       R"("status":"busy","statusUpdatedAt":1000}})",
                       pid, session, start, domain);
  };
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);

  write(fmt::format("{}.json", ::getpid()), live_file("running", ::getpid(), own_start(), own_namespace()));
  write("a.json", live_file("ended", ended, "1", own_namespace()));
  write("b.json", live_file("reused", ::getpid(), own_start() + "0", own_namespace()));
  // Resumed in this process after an earlier one was killed: the running one's word holds.
  write("f.json", live_file("running", ended, "1", own_namespace()));
  write("c.json", live_file("contained", ::getpid(), own_start(), "pid:[1]"));
  write("d.json", R"({"pid":1,"sessionId":"half)");
  write(fmt::format("{}.0123abcd.key", ::getpid()), "secret");
  // Without a start time or a namespace, a running pid is all there is to check.
  write("e.json", fmt::format(R"({{"pid":{},"sessionId":"older","status":"idle"}})", ::getpid()));

  const auto live = read_claude_live(folder.string());
  const auto kind = [&](const std::string& session) -> std::optional<LiveStatus::Kind> {
    const auto found = live.find(session);
    return found == live.end() ? std::nullopt : std::optional(found->second.kind);
  };
  EXPECT_EQ(live.size(), 4u);
  EXPECT_EQ(kind("running"), LiveStatus::Kind::busy);
  EXPECT_EQ(kind("older"), LiveStatus::Kind::idle);
  EXPECT_EQ(kind("ended"), LiveStatus::Kind::ended);
  EXPECT_EQ(kind("reused"), LiveStatus::Kind::ended);
  EXPECT_FALSE(kind("contained"));
  EXPECT_TRUE(read_claude_live((folder / "missing").string()).empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kirova::sessions
