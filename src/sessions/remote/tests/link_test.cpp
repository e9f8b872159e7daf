// Host links and the registry against fake ssh programs: shell scripts that answer as a remote host would,
// or as a broken one does. Each ends in its status text; nothing hangs or grows without bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/file.h"
#include "sessions/remote/registry.h"

namespace kirova::sessions::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

RemoteHost host(std::string alias, std::optional<std::uint16_t> port = std::nullopt,
                std::optional<std::string> name = std::nullopt) {
  return RemoteHost{.alias = std::move(alias), .enabled = true, .port = port, .name = std::move(name)};
}

// The waits between a link's runs, on a clock the test moves: each wait is recorded, and it passes at once
// until `hold_from` waits were made; from then on a wait lasts until the link is woken or stopped.
class StepClock : public RetryClock {
 public:
  struct Wait {
    std::chrono::milliseconds limit;
    bool woken;  // ended at once because the link was woken before it began
    bool operator==(const Wait&) const = default;
  };
  explicit StepClock(std::size_t hold_from) : hold_from_(hold_from) {}

  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds limit,
            const std::function<bool()>& woken) override {
    std::size_t index = 0;
    {
      std::lock_guard own(mutex_);
      index = waits_.size();
      waits_.push_back({limit, woken()});
    }
    if (index >= hold_from_) cv.wait(lock, woken);
  }
  std::vector<Wait> waits() const {
    std::lock_guard own(mutex_);
    return waits_;
  }

 private:
  const std::size_t hold_from_;
  mutable std::mutex mutex_;
  std::vector<Wait> waits_;
};

void PrintTo(const StepClock::Wait& wait, std::ostream* out) {
  *out << wait.limit.count() << " ms" << (wait.woken ? " (woken)" : "");
}

class FakeSsh : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kirova-fakessh-" + base::random_name(8));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A program that runs `body` in /bin/sh, with $DIR the test's folder.
  std::string program(std::string_view body) {
    const fs::path path = dir_ / ("ssh-" + std::to_string(++programs_));
    std::ofstream(path) << "#!/bin/sh\nDIR='" << dir_.string() << "'\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::string read(std::string_view name) const { return base::read_file(dir_ / name).value_or(""); }
  std::size_t lines_of(std::string_view name) const {
    const std::string text = read(name);
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
  }

  static LinkTimings quick() {
    return LinkTimings{.first_backoff = 50ms,
                       .backoff_cap = 750ms,
                       .auth_pause = 1h,
                       .first_reply = 60s,
                       .between_replies = 60s,
                       .stderr_settle = 10s,  // waited out only while a pipe is held: the reader ends first
                       .clock = nullptr};
  }

  static HostStatus first_status(const Remotes& remotes) {
    const auto statuses = remotes.status();
    return statuses.empty() ? HostStatus{} : statuses.front();
  }

  fs::path dir_;
  int programs_ = 0;
};

// The fake's "$now" is the current time, so transcripts aren't old enough to be dropped.
constexpr std::string_view SESSION = R"SH(
now=$(date +%s)
printf 'Last login: today\n\377\376 not text\n'
printf 'KIROVA 1\n'
line='{"type":"user","timestamp":"2030-01-01T00:00:00Z","cwd":"/src/app","message":{"role":"user","content":"ship it"}}'
printf 'D claude_code 0 %s %s /home/u/.claude/projects/p/s.jsonl\n' "$(( ${#line} + 1 ))" "$now"
printf '%s\n' "$line"
printf 'H 0\n'
exec sleep 600
)SH";

TEST_F(FakeSsh, ConnectsAndGivesSessions) {
  Remotes remotes(program(SESSION), quick());
  ASSERT_EQ(remotes.set_hosts({host("me@build", std::nullopt, "  Build box ")}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return first_status(remotes).last_seen.has_value(); }));
  const HostStatus status = first_status(remotes);
  EXPECT_EQ(status.alias, "me@build");
  EXPECT_EQ(status.state, HostState::Connected);
  EXPECT_EQ(status.error, std::nullopt);

  ASSERT_TRUE(wait_for([&] { return !remotes.sessions(0, now_seconds()).empty(); }));
  auto sessions = remotes.sessions(0, now_seconds());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].second.host, "Build box");
  EXPECT_EQ(sessions[0].second.project, "app");
  EXPECT_EQ(sessions[0].second.agent_id, "claude_code");
  EXPECT_TRUE(remotes.sessions(sessions[0].first + 1, now_seconds()).empty());

  // Renaming keeps the link; only the shown name changes. A name of only spaces shows the alias.
  const auto before = remotes.links();
  ASSERT_EQ(remotes.set_hosts({host("me@build", std::nullopt, "   ")}), std::nullopt);
  EXPECT_EQ(remotes.links(), before);
  EXPECT_EQ(remotes.sessions(0, now_seconds()).at(0).second.host, "me@build");
}

TEST_F(FakeSsh, CommandLineAndScript) {
  // The link starts ssh again after each exit, so each run writes its files whole, under a new name first.
  const std::string fake = program(
      R"SH(printf '%s\n' "$@" > "$DIR/args.$$"; mv "$DIR/args.$$" "$DIR/args"
cat > "$DIR/script.$$"; mv "$DIR/script.$$" "$DIR/script"; exit 0)SH");
  Remotes remotes(fake, quick());
  ASSERT_EQ(remotes.set_hosts({host("build", 2222)}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return first_status(remotes).error.has_value(); }));
  EXPECT_EQ(first_status(remotes).error, "ssh exited with status 0");
  EXPECT_EQ(first_status(remotes).state, HostState::Unreachable);
  EXPECT_EQ(
      read("args"),
      "-o\nBatchMode=yes\n-o\nServerAliveInterval=10\n-o\nServerAliveCountMax=3\n-o\nConnectTimeout=10\n-o\n"
      "ControlMaster=no\n-o\nControlPath=none\n-p\n2222\n-T\n--\nbuild\nsh -s\n");
  ASSERT_TRUE(wait_for([&] { return read("script").ends_with("done\n"); }));
  EXPECT_THAT(read("script"), testing::StartsWith("set -f\n"));
  EXPECT_THAT(read("script"), testing::HasSubstr("\nmins=121\n"));
}

// Prefixed to a fake's body: its first run exits at once, so the body runs from the second on.
constexpr std::string_view SECOND_RUN = "if [ ! -e \"$0.ran\" ]; then : > \"$0.ran\"; exit 1; fi\n";
constexpr std::string_view FIRST_RUN_ERROR = "ssh exited with status 1";

constexpr std::string_view ENDLESS_LINE =
    "x=xxxxxxxxxxxxxxxx; x=$x$x$x$x$x$x$x$x; while printf %s $x; do :; done";

TEST_F(FakeSsh, BadRepliesEndTheRun) {
  const struct {
    std::string body;
    HostState state;
    std::string error;
  } cases[] = {
      {"printf 'KIROVA 1\\nD codex 0 99999999999 1 /p\\n'; exec sleep 600", HostState::Unreachable,
       "unexpected reply from h: frame of 99999999999 bytes"},
      {"printf 'KIROVA 1\\nD codex 0 100 1 /p\\nabc'", HostState::Unreachable,
       "unexpected reply from h: the stream ended inside a frame"},
      {"printf 'KIROVA 1\\nD bard 0 3 1 /p\\n{}\\n'; exec sleep 600", HostState::Unreachable,
       "unexpected reply from h: unknown agent \"bard\""},
      {"printf 'KIROVA 1\\nD codex 0 3 1 /p\\n{}\\nD codex 7 1 1 /p\\nx'; exec sleep 600",
       HostState::Unreachable, "unexpected reply from h: expected offset 3 of /p, got 7"},
      {"printf 'KIROVA 1\\nH 0\\nwhat\\n'; exec sleep 600", HostState::Unreachable,
       "unexpected reply from h: not a frame: what"},
      // Endless output without a line feed after the hello (before it, see the watchdog's test). The shell's
      // own printf writes it: a pipeline's children would outlive the killed program and hold its pipes, as
      // ssh never does.
      {"printf 'KIROVA 1\\n'; " + std::string(ENDLESS_LINE), HostState::Unreachable,
       "unexpected reply from h: a line of more than 65536 bytes"},
      // A megabyte of binary on stderr: the reader drains it all, or ssh would block until the watchdog.
      {"head -c 1000000 /dev/urandom >&2; printf '\\nroot@h: Permission denied (publickey).\\n' >&2; exit "
       "255",
       HostState::AuthFailed, "root@h: Permission denied (publickey)."},
      {"printf 'KIROVA 1\\n'; echo 'Permission denied' >&2; echo 'Connection reset' >&2; exit 255",
       HostState::Unreachable, "Connection reset"},
      {"echo 'ssh: Could not resolve hostname h: Name or service not known' >&2; exit 255",
       HostState::Unreachable, "ssh: Could not resolve hostname h: Name or service not known"},
      {"kill -9 $$", HostState::Unreachable, "the connection closed"},
  };
  // A new link skips its first wait once (set_hosts woke it), so the first run only fails plainly; the second
  // gives the case's reply, and the long back-off after it keeps its status still.
  for (const auto& c : cases) {
    LinkTimings timings = quick();
    timings.first_backoff = 1h;
    timings.first_reply = 30s;
    Remotes remotes(program(std::string(SECOND_RUN) + c.body), timings);
    ASSERT_EQ(remotes.set_hosts({host("h")}), std::nullopt);
    ASSERT_TRUE(wait_for([&] {
      const auto error = first_status(remotes).error;
      return error.has_value() && *error != FIRST_RUN_ERROR;
    })) << c.body;
    EXPECT_EQ(first_status(remotes).error, c.error) << c.body;
    EXPECT_EQ(first_status(remotes).state, c.state) << c.body;
  }
}

TEST_F(FakeSsh, ProgramThatCantRun) {
  Remotes remotes((dir_ / "no-such-ssh").string(), quick());
  ASSERT_EQ(remotes.set_hosts({host("h")}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return first_status(remotes).error.has_value(); }));
  EXPECT_EQ(first_status(remotes).error,
            "couldn't run " + (dir_ / "no-such-ssh").string() + ": No such file or directory");
  EXPECT_EQ(first_status(remotes).state, HostState::Unreachable);
}

TEST_F(FakeSsh, WatchdogEndsAHostThatNeverAnswers) {
  LinkTimings timings = quick();
  timings.first_backoff = 1h;
  timings.first_reply = 300ms;
  timings.between_replies = 300ms;
  // An endless banner line before the hello is dropped as it comes, never held, until the watchdog ends it.
  for (const std::string& body :
       {std::string("exec sleep 600"), std::string("printf 'KIROVA 1\\n'; exec sleep 600"),
        std::string(ENDLESS_LINE)}) {
    // As above: the first run fails plainly, the watched one is the second.
    Remotes remotes(program(std::string(SECOND_RUN) + body), timings);
    ASSERT_EQ(remotes.set_hosts({host("quiet")}), std::nullopt);
    ASSERT_TRUE(wait_for([&] {
      const auto error = first_status(remotes).error;
      return error.has_value() && *error != FIRST_RUN_ERROR;
    }));
    EXPECT_EQ(first_status(remotes).error, "quiet stopped answering");
    EXPECT_EQ(first_status(remotes).state, HostState::Unreachable);
  }
}

TEST_F(FakeSsh, FailuresBackOff) {
  LinkTimings timings = quick();
  const auto clock = std::make_shared<StepClock>(7);
  timings.clock = clock;
  Remotes remotes(program("echo x >> \"$DIR/starts\"; exit 1"), timings);
  ASSERT_EQ(remotes.set_hosts({host("h")}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return clock->waits().size() == 8; }));
  EXPECT_EQ(first_status(remotes).error, "ssh exited with status 1");
  const auto links = remotes.links();
  remotes.stop_all();
  ASSERT_TRUE(links.at(0)->wait_finished(60s));
  // 50, 100, 200, 400, 800, 1500, 1500 ms: the product's 2, 4, 8, 16, 32, 60, 60 s, scaled. One of them is
  // cut short: set_hosts woke the new link, and which wait that wake meets depends on when the link's thread
  // got there (on a busy machine, the second); a wake never changes what the next pause is.
  std::vector<std::chrono::milliseconds> limits;
  std::size_t woken = 0;
  for (const StepClock::Wait& wait : clock->waits()) {
    limits.push_back(wait.limit);
    woken += wait.woken ? 1 : 0;
  }
  EXPECT_THAT(limits, testing::ElementsAre(50ms, 100ms, 200ms, 400ms, 800ms, 1500ms, 1500ms, 1500ms));
  EXPECT_LE(woken, 1u);
  EXPECT_EQ(lines_of("starts"), 8u);
  EXPECT_EQ(first_status(remotes).alias, "");  // stopped and removed
}

TEST_F(FakeSsh, RefusedLoginWaitsTheLongPauseUntilWoken) {
  LinkTimings timings = quick();
  const auto clock = std::make_shared<StepClock>(1);
  timings.clock = clock;
  const std::string fake =
      program("echo x >> \"$DIR/starts\"; echo 'root@h: Permission denied (publickey).' >&2; exit 255");
  Remotes remotes(fake, timings);
  ASSERT_EQ(remotes.set_hosts({host("h")}), std::nullopt);
  // A new link skips its first wait once (set_hosts woke it); then it waits the long pause.
  using W = StepClock::Wait;
  ASSERT_TRUE(wait_for([&] { return clock->waits().size() == 2; }));
  EXPECT_THAT(clock->waits(), testing::ElementsAre(W{1h, true}, W{1h, false}));
  EXPECT_EQ(first_status(remotes).state, HostState::AuthFailed);
  EXPECT_EQ(first_status(remotes).error, "root@h: Permission denied (publickey).");
  EXPECT_EQ(lines_of("starts"), 2u);
  // The same list again wakes the waiting link, which tries at once and then waits the pause again.
  ASSERT_EQ(remotes.set_hosts({host("h")}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return clock->waits().size() == 3; }));
  EXPECT_EQ(clock->waits().back(), (W{1h, false}));
  EXPECT_EQ(lines_of("starts"), 3u);
  // Stopping a link in its wait ends its thread without waiting the pause out.
  const auto links = remotes.links();
  remotes.stop_all();
  EXPECT_TRUE(links.at(0)->wait_finished(60s));
  EXPECT_EQ(clock->waits().size(), 3u);
}

constexpr std::string_view FOLLOWING = R"SH(
echo $$ >> "$DIR/pids"
cat > "$DIR/script-$$"
printf 'KIROVA 1\n'
while :; do printf 'H 0\n'; sleep 0.1; done
)SH";

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::vector<pid_t> pids(const std::string& text) {
  std::vector<pid_t> out;
  std::istringstream in(text);
  for (pid_t pid; in >> pid;) out.push_back(pid);
  return out;
}

TEST_F(FakeSsh, HostListChanges) {
  Remotes remotes(program(FOLLOWING), quick());
  EXPECT_TRUE(remotes.status().empty());
  ASSERT_EQ(remotes.set_hosts({host("a"), host("b", 2200), host("a", 2222), host("off")}), std::nullopt);
  const auto links = remotes.links();
  ASSERT_EQ(links.size(), 3u);  // the second "a" is not followed
  EXPECT_EQ(remotes.status().size(), 3u);
  EXPECT_EQ(remotes.status()[1].alias, "b");

  // A refused host changes nothing.
  EXPECT_EQ(remotes.set_hosts({host("ok"), host("-bad")}),
            "remote host \"-bad\": expected an SSH host alias, hostname or user@host");
  EXPECT_EQ(remotes.links(), links);

  ASSERT_TRUE(wait_for([&] { return pids(read("pids")).size() >= 3; }));
  // Same list: every link kept. Port changed for b: a new link. Disabled "off": stopped.
  RemoteHost off = host("off");
  off.enabled = false;
  ASSERT_EQ(remotes.set_hosts({host("a"), host("b", 2201), off}), std::nullopt);
  const auto after = remotes.links();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], links[0]);
  EXPECT_NE(after[1], links[1]);
  EXPECT_TRUE(links[1]->wait_finished(60s));
  EXPECT_TRUE(links[2]->wait_finished(60s));

  // Stopping every link ends every ssh process.
  ASSERT_TRUE(wait_for([&] { return pids(read("pids")).size() >= 4; }));
  remotes.stop_all();
  EXPECT_TRUE(remotes.status().empty());
  for (const auto& link : after) EXPECT_TRUE(link->wait_finished(60s));
  for (const pid_t pid : pids(read("pids"))) EXPECT_TRUE(wait_for([&] { return gone(pid); })) << pid;
}

// The first run says hello and beats; every later one takes its script and stays silent, so the status
// after a restart is what the first run left.
constexpr std::string_view RESTARTED = R"SH(
echo $$ >> "$DIR/pids"
cat > "$DIR/script.$$"; mv "$DIR/script.$$" "$DIR/script-$$"
if [ ! -e "$0.ran" ]; then
  : > "$0.ran"
  printf 'KIROVA 1\n'
  while :; do printf 'H 0\n'; sleep 0.1; done
fi
exec sleep 600
)SH";

TEST_F(FakeSsh, LongerWindowRestartsTheScript) {
  LinkTimings timings = quick();
  const auto clock = std::make_shared<StepClock>(0);  // a wait would hold the link: none may come
  timings.clock = clock;
  Remotes remotes(program(RESTARTED), timings);
  ASSERT_EQ(remotes.set_hosts({host("h")}), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return first_status(remotes).last_seen.has_value(); }));
  const auto seen = first_status(remotes).last_seen;
  remotes.widen_window(3600s);  // shorter: nothing happens
  EXPECT_EQ(remotes.window(), FIRST_WINDOW);
  remotes.widen_window(36000s);
  EXPECT_EQ(remotes.window(), 36000s);
  ASSERT_TRUE(wait_for([&] { return pids(read("pids")).size() == 2; }));
  const auto started = pids(read("pids"));
  ASSERT_TRUE(wait_for([&] { return read("script-" + std::to_string(started[1])).ends_with("done\n"); }));
  EXPECT_THAT(read("script-" + std::to_string(started[1])), testing::HasSubstr("\nmins=601\n"));
  EXPECT_TRUE(wait_for([&] { return gone(started[0]); }));
  // A restart is not a failure: no wait, no new state or error, the first run's last heartbeat kept.
  EXPECT_TRUE(clock->waits().empty());
  const HostStatus status = first_status(remotes);
  EXPECT_EQ(status.state, HostState::Connected);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_GE(status.last_seen, seen);
}

// Frames as fast as the link reads them, so one is always being applied.
constexpr std::string_view STREAMING = R"SH(
LC_ALL=C
line='{"type":"user","timestamp":"2030-01-01T00:00:00Z","cwd":"/src/app","message":{"role":"user","content":"go"}}'
length=$(( ${#line} + 1 ))
offset=0
printf 'KIROVA 1\n'
while printf 'D claude_code %s %s 0 /home/u/.claude/projects/p/s.jsonl\n%s\n' "$offset" "$length" "$line"; do
  offset=$((offset + length))
done
)SH";

TEST_F(FakeSsh, LeavingTheProcessStopsTheLinksBeforeWhatTheyReadIsDestroyed) {
  // The process's own registry runs "ssh" from the search path.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::rename(program(STREAMING), bin / "ssh");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        if (set_remote_hosts({host("h")})) std::_Exit(3);
        if (!wait_for([] { return !process_registry()->sessions(0, now_seconds()).empty(); })) std::_Exit(4);
        // Statics go in the reverse order of their making, while the link applies frames.
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kirova::sessions::remote
