// The session scan over a home folder made by each test: finding transcripts, reading only what they gained,
// forgetting what vanished, filtering and ordering.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "sessions/scan.h"

namespace kirova::sessions {
namespace {

namespace fs = std::filesystem;

// The tests build agent transcripts under a temporary home folder, run the session scan over it
// and compare the resulting views. The fixture takes one time, now_, before each test, and its
// helpers write, append to and date files relative to it. Tests that call scan() repeatedly on one
// Sessions object check what it carries from scan to scan: read positions, live state, saved rules
// and the filter. A recording fake supplies sessions from other hosts, and the last test goes
// through Sessions::create with HOME unset.
std::string utc_text(double seconds, const char* format) {
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&whole, &parts);
  // Both formats used here fit: the longer gives 20 characters for a four-digit year, plus the
  // terminator. strftime leaves the buffer's contents unspecified when the result doesn't fit, so
  // a longer format needs a larger buffer.
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

std::string iso_utc(double seconds) { return utc_text(seconds, "%Y-%m-%dT%H:%M:%SZ"); }
// The slashes make this three nested folders, year, month and day, once it is joined into a path.
std::string day_folder(double seconds) { return utc_text(seconds, "%Y/%m/%d"); }

// Builds one complete user line, newline included. The text goes in unescaped, so it must hold no
// quote or backslash. The cwd is fixed, which is why sessions made this way have the project
// "shop" whatever folder their file is in.
std::string prompt(std::string_view text, double at) {
  return fmt::format(
             R"({{"type":"user","cwd":"/home/u/shop","timestamp":"{}","message":{{"content":"{}"}}}})",
             iso_utc(at), text) +
         "\n";
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in different processes
    // out of each other's folders.
    home_ = fs::temp_directory_path() /
            fmt::format("sessions-scan-{}-{}", ::getpid(),
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and process ids come round again, so a
    // leftover folder is cleared first.
    fs::remove_all(home_);
    fs::create_directories(home_);
    now_ = now_seconds();
  }
  void TearDown() override { fs::remove_all(home_); }

  // Creates the file or truncates the existing one in place, so an overwritten path remains the
  // same file to the file system. Without an age the modification time is simply that of the
  // write.
  fs::path write(const std::string& relative, const std::string& bytes,
                 std::optional<double> age = std::nullopt) {
    const fs::path path = home_ / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Were it
    // still open at set_age, the late flush would move the modification time back to the present.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (age) set_age(path, *age);
    return path;
  }
  void append(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  // Sets access and modification time to now_ minus age, in whole seconds. The ASSERT needs a void
  // function and leaves only this helper on failure, not the calling test.
  void set_age(const fs::path& path, double age) {
    const double at = now_ - age;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(at);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  Sessions make(SessionFilter filter = {}) {
    auto made = Sessions::with_home(home_, nullptr, filter);
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
  }

  fs::path home_;
  double now_ = 0;
};

std::vector<std::string> projects(const std::vector<SessionView>& views) {
  std::vector<std::string> list;
  for (const SessionView& view : views) list.push_back(view.project);
  return list;
}

// The files that must be ignored for their place or name are only a second old, so age can't be
// what keeps them out.
TEST_F(ScanTest, FindsBothAgentsWithinDepthAndWindowAndOrdersThem) {
  // The middle line isn't JSON. The expected needs_you status comes from the line after it, so a
  // bad line must not end the reading of a file.
  const std::string codex_ask = fmt::format(
      R"({{"timestamp":"{0}","type":"session_meta","payload":{{"cwd":"/home/u/api","git":{{"branch":"dev"}}}}}}
not json at all
{{"timestamp":"{0}","type":"response_item","payload":{{"type":"function_call","name":"request_user_input","arguments":"{{}}"}}}}
)",
      iso_utc(now_ - 300));
  write(".codex/sessions/" + day_folder(now_) + "/rollout-1.jsonl", codex_ask, 300);
  write(".claude/projects/-home-u-shop/a.jsonl", prompt("older", now_ - 60) + "\xff\xfe junk\n", 60);
  // This prompt has no timestamp, so the file's own age of 10 s has to place it ahead of the 60 s
  // old one.
  write(".claude/projects/-home-u-web/b.jsonl",
        R"({"type":"user","cwd":"/home/u/web","message":{"content":"newer"}})"
        "\n",
        10);
  write(".claude/projects/top.jsonl",
        R"({"type":"assistant","cwd":"/home/u/top","message":{"stop_reason":"end_turn"}})"
        "\n",
        5);
  // The file lies three levels below projects, one more than this agent's depth of 2; top.jsonl
  // above, at one level, still counts.
  write(".claude/projects/-home-u-x/deeper/c.jsonl", prompt("too deep", now_), 1);
  // 90000 s is 25 hours, which falls outside the default window.
  write(".claude/projects/-home-u-old/old.jsonl", prompt("old", now_ - 90000), 90000);
  write(".claude/projects/-home-u-shop/notes.txt", prompt("not a transcript", now_), 1);
  // To std::filesystem a name that is only a leading dot and letters is all stem, so ".jsonl" has
  // an empty extension.
  write(".claude/projects/-home-u-shop/.jsonl", prompt("no extension", now_), 1);
  write(".claude/projects/-home-u-shop/a.jsonl.bak", prompt("backup", now_), 1);

  Sessions sessions = make();
  const std::vector<SessionView> views = sessions.scan();
  // Status outranks recency: api comes first at 300 s because it needs the person, then the
  // working sessions newest first (web at 10 s, shop at 60 s), and top last, although at 5 s it is
  // the most recent, because it is done.
  EXPECT_EQ(projects(views), (std::vector<std::string>{"api", "web", "shop", "top"}));
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[0].status, Status::needs_you);
  EXPECT_EQ(views[0].agent_id, "codex");
  EXPECT_EQ(views[0].branch, "dev");
  // With now 30 s into its minute, 300 - 30 = 270 s gives 4 whole minutes; right at the start of a
  // minute it gives 5.
  EXPECT_GE(views[0].since_mins, 4u);  // 300 s before now, counted from the start of the current minute
  EXPECT_LE(views[0].since_mins, 5u);
  EXPECT_EQ(views[1].status, Status::working);
  EXPECT_EQ(views[2].log, std::vector<std::string>{"› older"});
  EXPECT_EQ(views[3].status, Status::done);
  EXPECT_EQ(views[3].host, "");

  // A second scan changes nothing.
  EXPECT_EQ(sessions.scan(), views);
}

TEST_F(ScanTest, ReadsAppendedLinesOnceAndRereadsShrunkOrReplacedFiles) {
  const fs::path path = write(".claude/projects/p/s.jsonl", prompt("one", now_));
  Sessions sessions = make();
  ASSERT_EQ(sessions.scan().at(0).log, std::vector<std::string>{"› one"});

  append(path, prompt("two", now_));
  EXPECT_EQ(sessions.scan().at(0).log, (std::vector<std::string>{"› one", "› two"}));

  // A line still being written is not read until it ends, and then only once.
  const std::string three = prompt("three", now_);
  // The line arrives in three pieces, and only the last one carries the newline. The read position
  // must stay at the start of the unfinished line until then, or its beginning would be lost.
  append(path, three.substr(0, 20));
  EXPECT_EQ(sessions.scan().at(0).log.size(), 2u);
  append(path, three.substr(20, 10));
  EXPECT_EQ(sessions.scan().at(0).log.size(), 2u);
  append(path, three.substr(30));
  EXPECT_EQ(sessions.scan().at(0).log, (std::vector<std::string>{"› one", "› two", "› three"}));
  // Nothing was added since the previous scan, so a fourth entry here would mean the last line was
  // read twice.
  EXPECT_EQ(sessions.scan().at(0).log.size(), 3u);

  // Rewritten shorter: read again from its start.
  write(".claude/projects/p/s.jsonl", prompt("new", now_));
  // The rewrite kept the same file, so its size, now below the position already read, is what
  // tells the scan to start over.
  EXPECT_EQ(sessions.scan().at(0).log, std::vector<std::string>{"› new"});

  // Replaced by another file, even a longer one: read again from its start.
  const fs::path other =
      write(".claude/projects/p/s.tmp", prompt("a", now_) + prompt("b", now_) + prompt("c", now_));
  // The rename puts a different file at the same path. It is longer than the one line read before,
  // so by size alone it would pass for an append and its first line would be skipped.
  fs::rename(other, path);
  EXPECT_EQ(sessions.scan().at(0).log, (std::vector<std::string>{"› a", "› b", "› c"}));

  fs::remove(path);
  EXPECT_TRUE(sessions.scan().empty());
}

// A running CLI's live file speaks for the transcript named after its session; a sub-agent's own file
// beside the session's makes no card.
TEST_F(ScanTest, TheLiveStateOfARunningCliDecidesAndSubAgentFilesMakeNoCard) {
  // The file's stem, 5867, is what the live file's sessionId must match further down.
  write(".claude/projects/p/5867.jsonl", prompt("deploy", now_ - 30));
  write(".claude/projects/p/agent-a1.jsonl",
        fmt::format(R"({{"type":"user","isSidechain":true,"timestamp":"{}","message":{{"content":"look"}}}})",
                    iso_utc(now_ - 30)) +
            "\n");
  Sessions sessions = make();
  std::vector<SessionView> views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].label, "thinking");

  // This test's own process stands for the CLI: it runs, so its word holds.
  const fs::path live = write(
      fmt::format(".claude/sessions/{}.json", ::getpid()),
      fmt::format(R"({{"pid":{},"sessionId":"5867","status":"waiting","waitingFor":"permission prompt",)"
                  R"("statusUpdatedAt":{}}})",
                  ::getpid(), static_cast<long long>(now_ * 1000)));
  // The transcript hasn't changed since the last scan, so the new status can come only from the
  // live file. Its statusUpdatedAt is in milliseconds, hence the factor of 1000 on now_.
  views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].status, Status::needs_you);
  EXPECT_EQ(views[0].label, "may need approval");

  // With the live file gone the transcript decides again, so the earlier live status must not
  // linger in the session's state.
  fs::remove(live);
  views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].label, "thinking");
}

// Codex writes a command that asks to leave its sandbox as its prompt opens; one that a rule the person saved
// ("don't ask again") allows runs at once instead, and the rule may be saved while the prompt is open.
TEST_F(ScanTest, ACodexCommandASavedRuleAllowsReadsWorking) {
  // Makes a turn_context line and a command call that asks to leave the sandbox. The arguments are
  // JSON text inside a JSON string, hence the escaped quotes. The call is 5 s old, under the 20 s
  // after which a pending call reads as "may need approval" anyway, so that label must come from
  // the request itself.
  const auto call = [&](const std::string& command) {
    return fmt::format(
        R"({{"timestamp":"{0}","type":"turn_context","payload":{{"cwd":"/home/u/api","approval_policy":"on-request"}}}})"
        "\n"
        R"({{"timestamp":"{0}","type":"response_item","payload":{{"type":"function_call","name":"exec_command",)"
        R"("arguments":"{{\"cmd\":\"{1}\",\"sandbox_permissions\":\"require_escalated\"}}"}}}})"
        "\n",
        iso_utc(now_ - 5), command);
  };
  const fs::path transcript =
      write(".codex/sessions/" + day_folder(now_) + "/rollout-1.jsonl", call("npm run build"));
  Sessions sessions = make();
  std::vector<SessionView> views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].label, "may need approval");

  // Saved while the prompt is open: the person chose "don't ask again", and the command runs.
  write(".codex/rules/default.rules",
        "# saved by the CLI\nprefix_rule(pattern=[\"npm\", [\"run\", \"test\"]], decision=\"allow\")\n");
  // The transcript didn't grow, so the rules have to be looked at again on this scan. The inner
  // list holds alternatives for the second word: "npm run build" matches through "npm" and "run",
  // and what follows the prefix is free.
  views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].status, Status::working);
  EXPECT_EQ(views[0].label, "working");

  // A command no rule allows still waits for the person.
  append(transcript, call("npm publish"));
  // "publish" is neither "run" nor "test", so the saved prefix doesn't cover this command.
  views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].label, "may need approval");
}

TEST_F(ScanTest, LinkedTranscriptKeepsItsReadPositionAndItsTargetsTime) {
  // The transcript lives elsewhere; the agent's folder holds a link to it whose own time is long past.
  const fs::path target = write("elsewhere/s.jsonl", prompt("one", now_));
  const fs::path link = home_ / ".claude/projects/p/s.jsonl";
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
  struct timespec old_times[2] = {{static_cast<time_t>(now_ - 86400 * 30), 0},
                                  {static_cast<time_t>(now_ - 86400 * 30), 0}};
  // AT_SYMLINK_NOFOLLOW dates the link itself, 30 days back, and leaves the target fresh. A scan
  // that went by the link's time would drop the session as outside the window.
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
  // Links to what isn't a plain file, and dangling ones, are no transcripts.
  fs::create_directories(home_ / "elsewhere/folder.jsonl");
  fs::create_symlink(home_ / "elsewhere/folder.jsonl", home_ / ".claude/projects/p/folder.jsonl");
  fs::create_symlink(home_ / "elsewhere/missing.jsonl", home_ / ".claude/projects/p/missing.jsonl");

  Sessions sessions = make();
  std::vector<SessionView> views = sessions.scan();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].log, std::vector<std::string>{"› one"});

  // What was read stays read, as for a plain file: a line rewritten in place isn't read again, on a full
  // walk or a quick one; what the file gains is.
  {
    std::fstream file(target, std::ios::binary | std::ios::in | std::ios::out);
    // "uno" is as long as "one" and the time is the same, so the file keeps its size and identity.
    // Opening for both reading and writing avoids truncation.
    const std::string same_length = prompt("uno", now_);
    file.write(same_length.data(), static_cast<std::streamsize>(same_length.size()));
  }
  EXPECT_EQ(sessions.scan().at(0).log, std::vector<std::string>{"› one"});
  append(target, prompt("two", now_));
  EXPECT_EQ(sessions.scan().at(0).log, (std::vector<std::string>{"› one", "› two"}));
  ASSERT_TRUE(sessions.set_filter({}).has_value());  // the next scan is a full walk
  EXPECT_EQ(sessions.scan().at(0).log, (std::vector<std::string>{"› one", "› two"}));
}

TEST_F(ScanTest, QuickWalksFindNewDayFilesAndAppendsInUnchangedFolders) {
  const std::string day = ".codex/sessions/" + day_folder(now_) + "/";
  const std::string meta = R"({"type":"session_meta","payload":{"cwd":"/w/first"}})"
                           "\n";
  const fs::path first = write(day + "rollout-1.jsonl", meta);
  write(".codex/sessions/2001/01/01/rollout-old.jsonl",
        R"({"type":"session_meta","payload":{"cwd":"/w/old"}})"
        "\n",
        1);  // an old day folder holding a fresh file
  Sessions sessions = make();
  EXPECT_EQ(sessions.scan().size(), 2u);  // the first scan is a full walk and enters every folder

  write(day + "rollout-2.jsonl", R"({"type":"session_meta","payload":{"cwd":"/w/second"}})"
                                 "\n");
  // Appending changes the file but not its folder's modification time, while the new file beside
  // it does change the folder. A quick walk has to catch both.
  append(first, R"({"type":"event_msg","payload":{"type":"user_message","message":"go"}})"
                "\n");
  const std::vector<SessionView> views = sessions.scan();
  ASSERT_EQ(views.size(), 3u);
  // The views are looked up by project because their order isn't the point here.
  for (const SessionView& view : views) {
    if (view.project == "first") {
      EXPECT_EQ(view.log, std::vector<std::string>{"› go"});
    }
  }
  EXPECT_EQ(std::ranges::count(projects(views), "second"), 1);
}

TEST_F(ScanTest, FiltersAgentsAndWindow) {
  // The line's timestamp is now, but the file is an hour old, and the window below goes by the
  // file's age.
  write(".claude/projects/p/s.jsonl", prompt("hi", now_), 3600);
  write(".codex/sessions/" + day_folder(now_) + "/r.jsonl",
        R"({"type":"session_meta","payload":{"cwd":"/w/c"}})"
        "\n",
        7200);
  Sessions sessions = make();
  EXPECT_EQ(sessions.scan().size(), 2u);

  ASSERT_TRUE(sessions.set_filter({24, std::vector<std::string>{"codex"}}).has_value());
  EXPECT_EQ(projects(sessions.scan()), std::vector<std::string>{"c"});
  // An empty list lets no agent through, unlike nullopt, which sets no limit on agents.
  ASSERT_TRUE(sessions.set_filter({24, std::vector<std::string>{}}).has_value());
  EXPECT_TRUE(sessions.scan().empty());
  // 1.5 hours is 5400 s: the 3600 s old file stays and the 7200 s old one drops out.
  ASSERT_TRUE(sessions.set_filter({1.5, std::nullopt}).has_value());
  EXPECT_EQ(projects(sessions.scan()), std::vector<std::string>{"shop"});
  ASSERT_TRUE(sessions.set_filter({0, std::nullopt}).has_value());
  EXPECT_TRUE(sessions.scan().empty());

  const auto refused = sessions.set_filter({24, std::vector<std::string>{"claude"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "no agent \"claude\" (there are: claude_code, codex)");
  // A refused filter leaves the previous one in force, here the window of 0 hours set just before.
  EXPECT_EQ(sessions.filter(), (SessionFilter{0, std::nullopt}));
  EXPECT_FALSE(Sessions::with_home(home_, nullptr, {-1, std::nullopt}).has_value());
}

// Records the windows and cutoffs it is given and returns its views unfiltered, so whatever is
// missing from a scan was removed by Sessions. The first member of each pair is the session's
// time, which decides its place among views of equal status.
class FakeRemotes : public RemoteSessions {
 public:
  void widen_window(std::chrono::nanoseconds window) override { windows.push_back(window); }
  std::vector<std::pair<double, SessionView>> sessions(double cutoff, double) override {
    cutoffs.push_back(cutoff);
    return views;
  }
  std::vector<std::chrono::nanoseconds> windows;
  std::vector<double> cutoffs;
  std::vector<std::pair<double, SessionView>> views;
};

TEST_F(ScanTest, AddsRemoteSessionsTheFilterLetsThrough) {
  write(".claude/projects/p/s.jsonl", prompt("local", now_), 30);
  auto remotes = std::make_shared<FakeRemotes>();
  SessionView build;
  build.agent = "Codex";
  build.agent_id = "codex";
  build.host = "build";
  build.project = "r";
  build.status = Status::working;
  SessionView asks = build;
  asks.status = Status::needs_you;
  asks.project = "q";
  SessionView claude = build;
  claude.agent_id = "claude_code";
  claude.project = "cc";
  // asks is 9000 s old, beyond the 7200 s window, and is still expected below: applying the cutoff
  // is left to the remote side, while the agent filter is applied here to remote sessions too.
  remotes->views = {{now_ - 5, build}, {now_ - 9000, asks}, {now_ - 1, claude}};

  auto made = Sessions::with_home(home_, remotes, {2, std::vector<std::string>{"codex", "claude_code"}});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(remotes->windows, std::vector<std::chrono::nanoseconds>{std::chrono::hours(2)});
  // q leads because it needs the person; the working ones follow by age, cc at 1 s, r at 5 s and
  // the local shop at 30 s.
  EXPECT_EQ(projects(made->scan()), (std::vector<std::string>{"q", "cc", "r", "shop"}));
  ASSERT_EQ(remotes->cutoffs.size(), 1u);
  // The scan reads the clock itself, later than SetUp did, so the cutoff is compared with 5 s of
  // slack.
  EXPECT_NEAR(remotes->cutoffs[0], now_ - 7200, 5);

  ASSERT_TRUE(made->set_filter({1, std::vector<std::string>{"codex"}}).has_value());
  EXPECT_EQ(remotes->windows.back(), std::chrono::hours(1));
  EXPECT_EQ(projects(made->scan()), (std::vector<std::string>{"q", "r"}));
  ASSERT_TRUE(made->set_filter({1, std::vector<std::string>{}}).has_value());
  EXPECT_TRUE(made->scan().empty());
}

TEST_F(ScanTest, WithoutHomeLooksUnderTheWorkingDirectory) {
  write(".claude/projects/p/s.jsonl", prompt("here", now_));
  const char* saved = std::getenv("HOME");
  // Copied because changing the environment may invalidate the pointer getenv returned.
  const std::string saved_home = saved ? saved : "";
  const fs::path saved_cwd = fs::current_path();
  ::unsetenv("HOME");
  fs::current_path(home_);
  auto made = Sessions::create({});
  // The scan must run before the working directory is restored. The assertions wait until after
  // that, so a failure can't leave later tests with a changed directory or without HOME.
  const std::vector<SessionView> views = made ? made->scan() : std::vector<SessionView>{};
  fs::current_path(saved_cwd);
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(projects(views), std::vector<std::string>{"shop"});
}

}  // namespace
}  // namespace kirova::sessions
