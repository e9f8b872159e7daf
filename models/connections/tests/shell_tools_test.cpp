// The shell tools against real processes: the login shell's PATH between the markers and the folders
// after it, locating, the exit code and output, a program that is missing, one that ignores SIGTERM
// (time driven by a virtual clock), and one that prints 100 MB.
#include "models/connections/shell_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "peers.h"

namespace kirova::models::connections {
namespace {

using testing::TempFolder;
using testing::write_text;

using testing::finish;
using testing::wait_for;

std::filesystem::path script(const TempFolder& folder, const std::string& name, const std::string& body,
                             unsigned mode = 0755) {
  const auto path = folder / name;
  std::filesystem::create_directories(path.parent_path());
  write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), mode);
  return path;
}

// Points the temporary folder at a fresh one of this test's own, so that other runs' log files don't count.
struct OwnTemporaryFolder {
  TempFolder folder;
  std::optional<std::string> old;
  OwnTemporaryFolder() {
    if (const char* value = std::getenv("TMPDIR")) old = value;
    ::setenv("TMPDIR", folder.path().c_str(), 1);
  }
  ~OwnTemporaryFolder() {
    if (old) {
      ::setenv("TMPDIR", old->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.path()), {}));
  }
};

// The usual folders under a home, in their order.
std::vector<std::string> home_folders(const TempFolder& home) {
  std::vector<std::string> folders;
  for (const char* folder : {".local/bin", ".claude/local", ".npm-global/bin", ".bun/bin", ".volta/bin",
                             ".asdf/shims", ".local/share/mise/shims"}) {
    folders.push_back((home / folder).string());
  }
  return folders;
}

std::vector<std::string> joined(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ShellToolsSearchPath, TakesTheShellsListThenTheUsualFolders) {
  TempFolder home;
  const auto shell =
      script(home, "fake-shell",
             "echo 'Welcome!'\nprintf 'LUMETRA-PATH</a/b::/c:/a:/usr/bin>LUMETRA-PATH'\necho more\n");
  for (const char* version : {"9.11.2", "18.19.0", "20.11.0"}) {
    std::filesystem::create_directories(home.path() / ".nvm/versions/node" / version);
  }
  ShellTools tools(shell.string(), home.path(), std::make_shared<VirtualClock>());
  const auto h = home.path().string();
  const auto expected = joined({{"/a/b", "/c", "/a", "/usr/bin"},
                                home_folders(home),
                                {h + "/.nvm/versions/node/20.11.0/bin", h + "/.nvm/versions/node/18.19.0/bin",
                                 h + "/.nvm/versions/node/9.11.2/bin"},
                                {"/home/linuxbrew/.linuxbrew/bin", "/snap/bin", "/usr/local/bin", "/bin"}});
  EXPECT_EQ(finish(tools.search_path()), expected);
  // Kept, and handed out whole on every later look: the shell is not asked again.
  std::filesystem::remove(shell);
  for (int look = 2; look <= 4; ++look) EXPECT_EQ(finish(tools.search_path()), expected) << "look " << look;
}

TEST(ShellToolsSearchPath, AShellWithoutBothMarkersGivesNoList) {
  TempFolder home;
  for (const std::string body : {"printf 'LUMETRA-PATH</a/b'\n", "printf '/a>LUMETRA-PATH'\n", "exit 1\n"}) {
    ShellTools tools(script(home, "shell", body).string(), home.path(), std::make_shared<VirtualClock>());
    const auto path = finish(tools.search_path());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), home.path().string() + "/.local/bin") << body;
  }
  ShellTools missing((home / "no-shell").string(), home.path(), std::make_shared<VirtualClock>());
  EXPECT_EQ(finish(missing.search_path()).size(), 12u);
}

// The login shell reads the home's profile, whose list comes first, as the shell gave it, before the usual
// folders it lacks.
TEST(ShellToolsSearchPath, AsksARealLoginShell) {
  TempFolder home;
  write_text(home / ".profile", "PATH=\"/opt/from-profile:/usr/bin:$HOME/tools\"\n");
  ShellTools tools("/bin/sh", home.path(), std::make_shared<VirtualClock>(),
                   {{"PATH", "/opt/x:/usr/bin"}, {"HOME", home.path().string()}});
  const auto expected = joined({{"/opt/from-profile", "/usr/bin", home.path().string() + "/tools"},
                                home_folders(home),
                                {"/home/linuxbrew/.linuxbrew/bin", "/snap/bin", "/usr/local/bin", "/bin"}});
  EXPECT_EQ(finish(tools.search_path()), expected);
}

TEST(ShellToolsLocate, FindsTheFirstExecutableFile) {
  TempFolder home;
  std::filesystem::create_directories(home / "first/claude");
  script(home, "second/claude", "exit 0\n", 0644);
  const auto wanted = script(home, "third/claude", "exit 0\n");
  const auto shell = script(home, "shell", "printf 'LUMETRA-PATH<%s>LUMETRA-PATH' \"$DIRS\"\n");
  const auto dirs =
      (home / "first").string() + ":" + (home / "second").string() + ":" + (home / "third").string();
  ShellTools tools(shell.string(), home.path(), std::make_shared<VirtualClock>(), {{"DIRS", dirs}});
  EXPECT_EQ(finish(tools.locate("claude")), wanted);
  EXPECT_EQ(finish(tools.locate("no-such-tool-here")), std::nullopt);
}

TEST(ShellToolsRun, GivesTheExitCodeAndAllOutputWithTheSearchPath) {
  TempFolder home;
  const auto shell = script(home, "shell", "printf 'LUMETRA-PATH</x/y>LUMETRA-PATH'\n");
  const auto tool =
      script(home, "tool", "echo out\necho \"err $PATH\" >&2\nread line && echo got-input\nexit 3\n");
  ShellTools tools(shell.string(), home.path(), std::make_shared<VirtualClock>(), {});
  const OwnTemporaryFolder temporary;
  const auto run = finish(tools.run(tool, {}));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output.substr(0, 13), "out\nerr /x/y:");
  EXPECT_EQ(run.output.find("got-input"), std::string::npos);
  EXPECT_EQ(temporary.entries(), 0u);
  const auto bytes = finish(tools.run(script(home, "bad", "printf 'a\\377b'\n"), {}));
  EXPECT_EQ(bytes.output,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ShellToolsRun, AProgramThatIsNotThereGivesMinusOne) {
  TempFolder home;
  const OwnTemporaryFolder temporary;
  const auto run =
      finish(execute(home / "missing", {}, {}, std::chrono::seconds(60), std::make_shared<VirtualClock>()));
  EXPECT_EQ(run, (ToolRun{-1, "No such file or directory"}));
  EXPECT_EQ(temporary.entries(), 0u);
}

TEST(ShellToolsRun, AProgramIgnoringSigtermIsKilledTwoSecondsLater) {
  if (!testing::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  TempFolder home;
  const auto ready = home / "ready";
  auto clock = std::make_shared<VirtualClock>();
  const std::string program =
      "import signal, time, sys\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
      "print('ignoring', flush=True)\nopen(sys.argv[1], 'w').close()\ntime.sleep(600)\n";
  std::optional<ToolRun> result;
  auto collect = [](QCoro::Task<ToolRun> task, std::optional<ToolRun>* out) -> QCoro::Task<> {
    *out = co_await task;
  };
  const auto python = testing::run_peer("sh", {"-c", "command -v python3"}).output;
  auto running = collect(execute(python.substr(0, python.size() - 1), {"-c", program, ready.string()},
                                 own_environment(), std::chrono::seconds(60), clock),
                         &result);
  wait_for([&] { return std::filesystem::exists(ready) && clock->sleepers() == 1; });
  ASSERT_TRUE(std::filesystem::exists(ready));
  clock->advance(std::chrono::seconds(60));  // SIGTERM, which it ignores
  settle();
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(clock->sleepers(), 1u);
  clock->advance(std::chrono::seconds(2));  // SIGKILL
  wait_for([&] { return result.has_value(); });
  ASSERT_TRUE(result.has_value());
  settle();
  EXPECT_EQ(result->status, SIGKILL);
  EXPECT_EQ(result->output, "ignoring\n");
}

TEST(ShellToolsRun, AProgramThatEndsInTimeLeavesNoTimer) {
  TempFolder home;
  auto clock = std::make_shared<VirtualClock>();
  const auto run = finish(execute("/bin/sh", {"-c", "exit 0"}, {}, std::chrono::seconds(60), clock));
  EXPECT_EQ(run, (ToolRun{0, ""}));
  settle();
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(ShellToolsRun, HundredMegabytesOfOutputComeBackWhole) {
  auto clock = std::make_shared<VirtualClock>();
  const auto run = finish(execute("/bin/sh", {"-c", "head -c 100000000 /dev/zero | tr '\\0' a"},
                                  own_environment(), std::chrono::seconds(60), clock));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.size(), 100000000u);
  EXPECT_EQ(run.output.find_first_not_of('a'), std::string::npos);
}

TEST(ShellToolsNames, SortsVersionsByTheirNumbers) {
  std::vector<std::string> names = {"9.11.2", "20.11.0", "18.19.0", "v10", "v9", "a", "18.9.0"};
  std::sort(names.begin(), names.end(), numeric_less);
  EXPECT_EQ(names, (std::vector<std::string>{"9.11.2", "18.9.0", "18.19.0", "20.11.0", "a", "v9", "v10"}));
}

}  // namespace
}  // namespace kirova::models::connections
