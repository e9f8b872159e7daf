// The Linux Claude app adapter against real processes: finding the desktop entry, reading Exec, the
// start time from /proc, a restart that quits and starts the app again, and one whose app does not quit.
#include "app/claude/claude_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>
#include <sstream>

#include "app/claude/processes.h"
#include "base/testing/peers.h"

namespace kirova::app::claude {
namespace {

using namespace std::chrono_literals;

void wait_for(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

std::vector<pid_t> started_pids(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::istringstream lines(read_text(file));
  for (pid_t pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

bool alive(pid_t pid) {
  // A zombie counts as gone: only a process that still runs has a state other than Z.
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A home with a desktop entry for a fake app: a python program that writes its pid and waits, ignoring
// SIGTERM when the file "stubborn" exists.
struct FakeDesktop {
  std::filesystem::path home;
  Environment environment;
  std::filesystem::path program;

  FakeDesktop() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kirova-claude-XXXXXX").string();
    home = ::mkdtemp(pattern.data());
    // A name of its own, so that tests running side by side never see each other's instances.
    program = home / "bin" / ("claude-desktop-" + home.filename().string());
    write_text(program,
               "#!/usr/bin/env python3\nimport os, signal, sys, time\n"
               "if os.path.exists(os.path.join(os.path.dirname(__file__), 'stubborn')):\n"
               "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
               "with open(os.path.join(os.path.dirname(__file__), 'pids'), 'a') as f:\n"
               "    f.write('%d\\n' % os.getpid())\n"
               "time.sleep(600)\n",
               0755);
    write_text(home / "share/applications/claude-desktop.desktop",
               "[Desktop Entry]\nType=Application\nName=Claude\nExec=\"" + program.string() + "\" %U\n");
    environment = {{"HOME", home.string()},
                   {"XDG_DATA_HOME", (home / "share").string()},
                   {"XDG_DATA_DIRS", (home / "none").string()},
                   {"PATH", "/usr/bin:/bin"}};
  }
  ~FakeDesktop() {
    for (pid_t pid : started_pids(home / "bin/pids")) ::kill(pid, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
};

TEST(ClaudeDesktopEntry, SplitsExecAsTheSpecificationSays) {
  struct Case {
    std::string exec;
    std::optional<std::vector<std::string>> words;
  };
  const std::vector<Case> cases = {
      {"claude-desktop %U", std::vector<std::string>{"claude-desktop"}},
      {R"("/opt/my apps/claude" --flag=%f %% "a \"q\" \$x")",
       std::vector<std::string>{"/opt/my apps/claude", "--flag=", "%", "a \"q\" $x"}},
      {R"(/usr/bin/env\sA=1 run)", std::vector<std::string>{"/usr/bin/env", "A=1", "run"}},
      {R"("unterminated)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_words(c.exec), c.words) << c.exec;
}

TEST(ClaudeDesktopEntry, IsFoundInTheDataFoldersInOrder) {
  FakeDesktop desktop;
  const auto entry = find_desktop_entry(claude_desktop_ids, desktop.environment);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->command, std::vector<std::string>{desktop.program.string()});
  EXPECT_EQ(data_folders({{"HOME", "/h"}}),
            (std::vector<std::filesystem::path>{"/h/.local/share", "/usr/local/share", "/usr/share"}));
  // A hidden entry in the first folder hides the app.
  write_text(desktop.home / "first/applications/claude-desktop.desktop", "[Desktop Entry]\nHidden=true\n");
  auto hidden = desktop.environment;
  hidden["XDG_DATA_HOME"] = (desktop.home / "first").string();
  hidden["XDG_DATA_DIRS"] = (desktop.home / "share").string();
  EXPECT_FALSE(find_desktop_entry(claude_desktop_ids, hidden));
  EXPECT_FALSE(
      LinuxClaudeApp(hidden, desktop.home / "config/Claude", std::make_shared<models::VirtualClock>())
          .is_installed());
  std::filesystem::create_directories(desktop.home / "config/Claude");
  EXPECT_TRUE(LinuxClaudeApp(hidden, desktop.home / "config/Claude", std::make_shared<models::VirtualClock>())
                  .is_installed());
}

TEST(ClaudeProcesses, ReadsTheStartTimeAfterAnOddCommandName) {
  const std::string fields = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20";
  EXPECT_EQ(start_ticks("42 (a) b (c)" + fields), 987654u);
  EXPECT_EQ(start_ticks("42 (short) S 1"), std::nullopt);
  EXPECT_EQ(start_ticks("no parenthesis"), std::nullopt);
}

TEST(ClaudeApp, RestartQuitsTheRunningAppAndStartsItAgain) {
  if (::access("/usr/bin/python3", X_OK) != 0 || ::access("/usr/bin/setsid", X_OK) != 0) {
    KIROVA_PEER_MISSING() << "python3 or setsid is not installed";
  }
  FakeDesktop desktop;
  auto clock = std::make_shared<models::VirtualClock>();
  LinuxClaudeApp app(desktop.environment, desktop.home / "config/Claude", clock);
  EXPECT_TRUE(app.is_installed());
  EXPECT_EQ(app.launch_date(), std::nullopt);

  // Nothing runs: the restart only starts it.
  const auto before = std::chrono::system_clock::now();
  bool done = false;
  auto run = [](LinuxClaudeApp* app, bool* done) -> QCoro::Task<> {
    co_await app->restart();
    *done = true;
  };
  auto first = run(&app, &done);
  wait_for([&] { return done && started_pids(desktop.home / "bin/pids").size() == 1; });
  ASSERT_EQ(started_pids(desktop.home / "bin/pids").size(), 1u);
  const pid_t old_pid = started_pids(desktop.home / "bin/pids").front();
  const auto launched = app.launch_date();
  ASSERT_TRUE(launched);
  EXPECT_GE(*launched, before - 2s);  // /proc's boot time has whole seconds

  // It runs: it is asked to quit, and started again once it has.
  done = false;
  auto second = run(&app, &done);
  wait_for([&] {
    if (!alive(old_pid)) clock->advance(200ms);
    return done && started_pids(desktop.home / "bin/pids").size() == 2;
  });
  const auto pids = started_pids(desktop.home / "bin/pids");
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_FALSE(alive(old_pid));
  EXPECT_TRUE(alive(pids[1]));
}

TEST(ClaudeApp, AnAppThatDoesNotQuitIsLeftRunningAfterAMinute) {
  if (::access("/usr/bin/python3", X_OK) != 0 || ::access("/usr/bin/setsid", X_OK) != 0) {
    KIROVA_PEER_MISSING() << "python3 or setsid is not installed";
  }
  FakeDesktop desktop;
  write_text(desktop.home / "bin/stubborn", "");
  auto clock = std::make_shared<models::VirtualClock>();
  LinuxClaudeApp app(desktop.environment, desktop.home / "config/Claude", clock);
  bool done = false;
  auto run = [](LinuxClaudeApp* app, bool* done) -> QCoro::Task<> {
    co_await app->restart();
    *done = true;
  };
  auto start = run(&app, &done);
  wait_for([&] { return done && started_pids(desktop.home / "bin/pids").size() == 1; });
  const pid_t pid = started_pids(desktop.home / "bin/pids").front();
  // The python program has set SIGTERM aside once it has written its pid.
  done = false;
  auto restart = run(&app, &done);
  int waits = 0;
  wait_for([&] {
    if (clock->sleepers() == 1) {
      clock->advance(200ms);
      ++waits;
    }
    return done;
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(waits, 300);
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(started_pids(desktop.home / "bin/pids").size(), 1u);
}

}  // namespace
}  // namespace kirova::app::claude
