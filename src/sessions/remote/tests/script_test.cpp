// The remote script: how it is filled in, and what it sends when dash, or BusyBox's sh with BusyBox's own
// tools, runs it over a home folder of transcripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/file.h"
#include "base/testing/peers.h"
#include "sessions/agents.h"
#include "sessions/claude_live.h"
#include "sessions/codex/rules.h"
#include "sessions/remote/process.h"
#include "sessions/remote/reply.h"
#include "sessions/remote/script.h"

namespace kirova::sessions::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The minutes are the window rounded up to whole minutes, plus one: 59.5 s rounds to 1 and gives
// 2, 7200 s is exactly 120 and gives 121, and 7201 s rounds to 121 and gives 122. An empty window
// still gives 1.
TEST(FillScript, Placeholders) {
  const struct {
    std::chrono::nanoseconds window;
    std::string mins;
  } cases[] = {{0s, "1"}, {59500ms, "2"}, {3600s, "61"}, {7200s, "121"}, {7201s, "122"}};
  for (const auto& c : cases) {
    const std::string script = fill_script(c.window, "", "");
    EXPECT_THAT(script, testing::HasSubstr("\nmins=" + c.mins + "\n")) << c.window.count();
  }
  const std::string script = fill_script(7200s, "a b\n", "x'y\t3\n");
  EXPECT_THAT(script, testing::Not(testing::HasSubstr("__")));
  EXPECT_THAT(script, testing::HasSubstr("roots='a b\n'\n"));
  // Inside single quotes the shell takes tabs and line feeds as they are; only a quote needs care,
  // so x'y is written as 'x'\''y': close, an escaped quote, open again.
  EXPECT_THAT(script, testing::HasSubstr("seen=\"$nl\"'x'\\''y\t3\n'\n"));
  EXPECT_THAT(script, testing::HasSubstr("'KIROVA 1'"));
}

TEST(FillScript, RootsAndSeenText) {
  EXPECT_EQ(roots_text(adapters()), "claude_code 2 0 .claude/projects\ncodex 0 1 .codex/sessions\n");
  // An entry is the path, a tab, the offset and a line feed, so a path that itself holds a tab or
  // a line feed can't be written and is left out. An offset of 0 is kept.
  EXPECT_EQ(seen_text({{"/a b.jsonl", 5}, {"/t\tab.jsonl", 1}, {"/n\nl.jsonl", 2}, {"/c.jsonl", 0}}),
            "/a b.jsonl\t5\n/c.jsonl\t0\n");
}

// Runs a command line whose shell reads the script from standard input; gathers replies until `heartbeats`
// heartbeats came, calling `between` after each one.
struct Script {
  std::vector<std::string> shell;
  std::string text;
};

// The result ends with the last heartbeat counted, or earlier if the stream ends or a reply is
// malformed; callers notice a short result by checking the frames.
std::vector<RemoteFrame> run_script(const Script& script, int heartbeats,
                                    const std::function<void(int)>& between = nullptr) {
  auto child = spawn_piped(script.shell);
  // The streamed error is evaluated only when the check fails, so error() isn't called on a child
  // that started.
  EXPECT_TRUE(child) << child.error().to_string();
  if (!child) return {};
  EXPECT_TRUE(write_pipe(child->in.get(), script.text));
  // Ends the shell's standard input, so it sees the end of the file after the script instead of
  // waiting for more.
  child->in.reset();
  std::vector<RemoteFrame> frames;
  BufferedReader reader(child->out.get());
  // Until the hello arrives, read_reply drops lines it doesn't know as banner text; afterwards
  // such a line is an error.
  bool hello = false;
  int beats = 0;
  while (beats < heartbeats) {
    auto reply = read_reply(reader, hello);
    EXPECT_TRUE(reply) << reply.error().to_string();
    if (!reply || !*reply) break;
    if (std::holds_alternative<Hello>(**reply)) hello = true;
    // Called before the count goes up, so the first heartbeat passes 0, and before the next reply
    // is read, so files it writes are there for a later pass.
    if (std::holds_alternative<Heartbeat>(**reply) && between) between(beats);
    if (std::holds_alternative<Heartbeat>(**reply)) ++beats;
    frames.push_back(std::move(**reply));
  }
  ::kill(child->pid, SIGKILL);
  // The script keeps making passes after the last heartbeat wanted, so it must be killed before
  // this wait, which might otherwise not return.
  wait_exit(child->pid);
  return frames;
}

// Keeps the frames in the order they arrived, which tells apart several frames of one file.
std::vector<Data> data_of(const std::vector<RemoteFrame>& frames) {
  std::vector<Data> out;
  for (const auto& frame : frames) {
    if (const auto* data = std::get_if<Data>(&frame)) out.push_back(*data);
  }
  return out;
}

// Appends, so a second call on the same path grows the file, as a transcript does. The stream is a
// temporary and closes at the end of the statement, so the bytes are in the file on return.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// The day folder in UTC, with month and day padded to two digits, such as 2025/01/01.
std::string today_folder() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d", &utc);
  return text;
}

// Runs each test against one shell, named by the parameter, over a fresh home folder under a
// random name. The shell starts through env -i, so the script sees the PATH and HOME set here and
// nothing from the tester's own environment.
class RemoteScript : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-script-" + base::random_name(8));
    home_ = root_ / "home";
    fs::create_directories(home_);
    if (GetParam() == "busybox") {
      if (::access("/usr/bin/busybox", X_OK) != 0) KIROVA_PEER_MISSING() << "busybox is not installed";
      // BusyBox's own tools, not GNU's, on the search path.
      const fs::path bin = root_ / "bin";
      fs::create_directories(bin);
      for (const char* tool :
           {"find", "stat", "tail", "head", "wc", "date", "sleep", "printf", "sed", "cut", "cat"}) {
        // BusyBox picks the tool to act as from the name it is started under, so a link called
        // find behaves as find. The search path holds only this folder, so a tool the script newly
        // needs must be added to the list.
        fs::create_symlink("/usr/bin/busybox", bin / tool);
      }
      shell_ = {"env", "-i", "PATH=" + bin.string(), "HOME=" + home_.string(), "/usr/bin/busybox",
                "sh",  "-s"};
    } else {
      if (::access("/usr/bin/dash", X_OK) != 0) KIROVA_PEER_MISSING() << "dash is not installed";
      shell_ = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home_.string(), "/usr/bin/dash", "-s"};
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // The two-hour window takes in whatever a test has just written; seen holds the offsets already
  // received, in the form seen_text gives.
  Script script(std::string_view seen = "") const {
    return Script{shell_, fill_script(7200s, roots_text(adapters()), seen)};
  }

  fs::path root_, home_;
  std::vector<std::string> shell_;
};

TEST_P(RemoteScript, SendsTranscriptsOfBothAgents) {
  const fs::path claude = home_ / ".claude/projects/my project/s 1.jsonl";
  const fs::path deep = home_ / ".claude/projects/p/sub/too-deep.jsonl";
  const fs::path codex = home_ / ".codex/sessions" / today_folder() / "rollout.jsonl";
  const fs::path other = home_ / ".claude/projects/p/notes.txt";
  write(claude, "{\"a\":1}\n{\"b\":2}\n\n");
  // Three levels below .claude/projects, while that root's line in roots_text says 2, so it must
  // not be sent.
  write(deep, "{}\n");
  write(codex, "{\"c\":1}\npartial");
  write(other, "x\n");
  // A data header ends at its line feed, so a path containing one can't be sent and the file is
  // skipped.
  write(home_ / ".claude/projects/p/new\nline.jsonl", "{}\n");

  const auto frames = run_script(script(), 1);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), RemoteFrame(Hello{}));
  EXPECT_EQ(frames.back(), RemoteFrame(Heartbeat{.more = false}));
  auto data = data_of(frames);
  // Files may arrive in any order; by path, .claude comes before .codex.
  std::ranges::sort(data, {}, &Data::path);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].agent, "claude_code");
  EXPECT_EQ(data[0].path, claude.string());
  EXPECT_EQ(data[0].offset, 0u);
  EXPECT_EQ(data[0].bytes, "{\"a\":1}\n{\"b\":2}\n\n");  // trailing line feeds kept
  EXPECT_EQ(data[0].length, data[0].bytes.size());
  EXPECT_NEAR(data[0].mtime, static_cast<double>(std::time(nullptr)), 120);
  EXPECT_EQ(data[1].agent, "codex");
  EXPECT_EQ(data[1].path, codex.string());
  EXPECT_EQ(data[1].bytes, "{\"c\":1}\npartial");
}

// A file is sent from its known offset, or from 0 if it is now shorter than that. The 11 bytes of
// grows, known up to 4, give 7 bytes at offset 4, and the line added after the first pass then
// comes at offset 11. The 4 bytes of shrinks are fewer than 100, so it is sent whole.
TEST_P(RemoteScript, SendsOnlyWhatFilesGained) {
  const fs::path grows = home_ / ".claude/projects/p/grows.jsonl";
  const fs::path shrinks = home_ / ".claude/projects/p/shrinks.jsonl";
  write(grows, "0123456789\n");
  write(shrinks, "abc\n");
  // Offsets from an earlier connection: 4 of grows, 100 of shrinks (longer than the file now is).
  const std::string seen = seen_text({{grows.string(), 4}, {shrinks.string(), 100}});
  const auto frames = run_script(script(seen), 2, [&](int beat) {
    if (beat == 0) write(grows, "more\n");
  });
  auto data = data_of(frames);
  // Three frames over two passes also show that shrinks, unchanged, isn't sent again in the
  // second.
  ASSERT_EQ(data.size(), 3u);
  // Must be stable: the two frames of grows have equal paths and are checked in order of arrival.
  std::ranges::stable_sort(data, {}, &Data::path);
  EXPECT_EQ(data[0].path, grows.string());
  EXPECT_EQ(data[0].offset, 4u);
  EXPECT_EQ(data[0].bytes, "456789\n");
  EXPECT_EQ(data[1].offset, 11u);
  EXPECT_EQ(data[1].bytes, "more\n");
  EXPECT_EQ(data[2].path, shrinks.string());
  EXPECT_EQ(data[2].offset, 0u);
  EXPECT_EQ(data[2].bytes, "abc\n");
}

// Both files are equally new, so only the date in the folder name tells them apart: a partial pass
// doesn't look into 2020/01/01, though the file there was just written.
TEST_P(RemoteScript, PartialPassLooksOnlyFromTheCutoffDay) {
  const fs::path sessions = home_ / ".codex/sessions";
  fs::create_directories(sessions / today_folder());
  const auto frames = run_script(script(), 2, [&](int beat) {
    if (beat != 0) return;
    // Written after the first (full) pass: the second pass comes 2 s later, a partial one.
    write(sessions / "2020/01/01/old-folder.jsonl", "{}\n");
    write(sessions / today_folder() / "today.jsonl", "{}\n");
  });
  const auto data = data_of(frames);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].path, (sessions / today_folder() / "today.jsonl").string());
}

// Claude Code's live state files go as they are, of processes that run: this test's own stands for the CLI.
TEST_P(RemoteScript, SendsTheLiveStatesOfClaudeProcessesSayingWhichAreGone) {
  const pid_t ended = ::fork();
  // _exit leaves the forked copy at once, without running the exit handlers or flushing the output
  // buffers it shares with the test runner.
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // A pid can be given to another process later, so the start time is compared as well to tell
  // whether the process is still the same one.
  const std::string start = process_start(::getpid()).value_or("");
  const auto live_file = [](const std::string& session, long long pid, const std::string& proc_start) {
    return fmt::format(R"({{"pid":{},"sessionId":"{}","procStart":"{}","status":"waiting"}})", pid, session,
                       proc_start);
  };
  const fs::path folder = home_ / ".claude/sessions";
  const std::string running = live_file("running", ::getpid(), start);
  write(folder / "1.json", running);
  write(folder / "2.json", live_file("ended", ended, "1"));
  // The pid runs, but the extra digit makes its start time differ, so the file counts as left by
  // an earlier process with that pid.
  write(folder / "3.json", live_file("reused", ::getpid(), start + "0"));
  // Without a pid there is no process to look up, so this file is expected in neither list.
  write(folder / "4.json", R"({"sessionId":"no pid"})");
  // Not a .json file, so its content must not leave the machine.
  write(folder / "1.0123.key", "secret");

  const auto frames = run_script(script(), 1);
  std::vector<std::string> sent;
  std::vector<std::string> ended_ones;
  for (const auto& frame : frames) {
    if (const auto* live = std::get_if<Live>(&frame))
      (live->ended ? ended_ones : sent).push_back(live->bytes);
  }
  EXPECT_THAT(sent, testing::ElementsAre(running));
  // Left by a CLI that is gone: it was killed mid-turn, since a clean exit takes the file back.
  EXPECT_THAT(ended_ones, testing::UnorderedElementsAre(live_file("ended", ended, "1"),
                                                        live_file("reused", ::getpid(), start + "0")));
}

// Codex's saved rules go with each pass, the files one after another, so a file without a final line feed
// doesn't join its last rule to the next file's first.
TEST_P(RemoteScript, SendsCodexsSavedRules) {
  const fs::path folder = home_ / ".codex/rules";
  write(folder / "default.rules", "prefix_rule(pattern=[\"npm\", \"test\"], decision=\"allow\")\n");
  write(folder / "more.rules", "prefix_rule(pattern=[\"make\"], decision=\"allow\")");
  // Lacks the .rules ending; if it were read, rm would be allowed below.
  write(folder / "notes.txt", "prefix_rule(pattern=[\"rm\"], decision=\"allow\")\n");

  std::vector<std::string> sent;
  for (const auto& frame : run_script(script(), 1)) {
    if (const auto* rules = std::get_if<Rules>(&frame)) sent.push_back(rules->bytes);
  }
  // One pass sends a single frame holding both files. Had the rules been joined on one line, the
  // make check below would show it.
  ASSERT_EQ(sent.size(), 1u);
  const auto rules = codex::parse_rules(sent[0]);
  EXPECT_TRUE(codex::allowed(rules, {"npm", "test"}));
  EXPECT_TRUE(codex::allowed(rules, {"make"}));
  EXPECT_FALSE(codex::allowed(rules, {"rm"}));
}

// Runs every RemoteScript test twice; SetUp treats a value other than busybox as dash.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteScript, testing::Values("dash", "busybox"));

// Runs the script's own date function in a real shell. The cases are a leap day in a century year,
// the last second of a year and the first of the next, and the epoch.
TEST(UtcDay, CivilDates) {
  if (::access("/usr/bin/dash", X_OK) != 0) KIROVA_PEER_MISSING() << "dash is not installed";
  const struct {
    long long seconds;
    std::string day;
  } cases[] = {
      {951782400, "2000 2 29"}, {1735689599, "2024 12 31"}, {1735689600, "2025 1 1"}, {0, "1970 1 1"}};
  for (const auto& c : cases) {
    // The function leaves its result in the variables fy, fm and fd, without leading zeros, so
    // February is 2.
    const std::string command =
        std::string(utc_day_function()) + "\nutc_day " + std::to_string(c.seconds) + "; echo $fy $fm $fd\n";
    auto child = spawn_piped({"/usr/bin/dash", "-s"});
    ASSERT_TRUE(child);
    write_pipe(child->in.get(), command);
    // Here the end of input also ends dash, so wait_exit returns without a kill.
    child->in.reset();
    BufferedReader reader(child->out.get());
    std::string line;
    ASSERT_TRUE(reader.read_line(line, 100));
    wait_exit(child->pid);
    EXPECT_EQ(line, c.day + "\n") << c.seconds;
  }
}

}  // namespace
}  // namespace kirova::sessions::remote
