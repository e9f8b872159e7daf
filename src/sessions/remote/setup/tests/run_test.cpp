// The runner against real programs: exit statuses, signals, the deadline, output caps, input that the
// program never reads, and a pipe a left-behind process keeps open.
#include <signal.h>

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "sessions/remote/setup/outcome.h"
#include "sessions/remote/setup/run.h"

namespace kirova::sessions::remote::setup {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Command shell(std::string script) { return {.program = "sh", .args = {"-c", std::move(script)}, .env = {}}; }

TEST(SshWithTimeout, ExitStatusAndBothOutputs) {
  const SshRun run = ssh_with_timeout(shell("cat; printf 'oops\\n' >&2; exit 3"), "fed to stdin\n");
  EXPECT_EQ(run.out, "fed to stdin\n");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_EQ(run.code, 3);
  EXPECT_FALSE(run.timed_out);
}

TEST(SshWithTimeout, ProgramThatDoesNotExist) {
  const SshRun run = ssh_with_timeout({.program = "kirova-no-such-program", .args = {}, .env = {}}, "");
  EXPECT_EQ(run.err, "couldn't run kirova-no-such-program: No such file or directory");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.code, std::nullopt);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(classify(run, false), (HostCheck{.outcome = HostCheckOutcome::Unreachable, .message = run.err}));
}

TEST(SshWithTimeout, EndedBySignalHasNoCode) {
  const SshRun run = ssh_with_timeout(shell("kill -9 $$"), "");
  EXPECT_EQ(run.code, std::nullopt);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(classify(run, false).message, "the connection closed");
}

TEST(SshWithTimeout, NeverEndingProgramIsKilledAtTheDeadline) {
  const SshRun run = ssh_with_timeout(shell("echo 'Permission denied (publickey).' >&2; exec sleep 1000"), "",
                                      {.deadline = 300ms});
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.code, std::nullopt);
  EXPECT_EQ(run.err, "Permission denied (publickey).\n");
  // The deadline wins over whatever ssh said.
  EXPECT_EQ(classify(run, false),
            (HostCheck{.outcome = HostCheckOutcome::Unreachable, .message = "no answer in 60 seconds"}));
}

TEST(SshWithTimeout, OutputIsCappedAndNeverBlocksTheProgram) {
  // 3 MB on each stream: a program blocked on a full pipe would only end at the deadline.
  const SshRun run = ssh_with_timeout(
      shell("head -c 3000000 /dev/zero | tr '\\0' x; head -c 3000000 /dev/zero | tr '\\0' y >&2; exit 7"), "",
      {.deadline = 120s});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.code, 7);
  EXPECT_EQ(run.out, std::string(OUTPUT_CAP, 'x'));
  EXPECT_EQ(run.err, std::string(OUTPUT_CAP, 'y'));
}

TEST(SshWithTimeout, InputTheProgramNeverReadsDoesNotHurt) {
  // The writer meets a closed pipe; without SIGPIPE blocked in it the whole test program would die here.
  const SshRun run = ssh_with_timeout(shell("exit 0"), std::string(8'000'000, 'z'));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(ssh_with_timeout(shell("wc -c | tr -d ' '"), std::string(5'000'000, 'z')).out, "5000000\n");
}

TEST(SshWithTimeout, InvalidUtf8IsReplaced) {
  const SshRun run = ssh_with_timeout(shell("printf 'a\\377b'"), "");
  EXPECT_EQ(run.out,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(SshWithTimeout, AddedEnvironmentReplacesInheritedVariables) {
  Command command = shell("printf '%s|%s' \"$KIROVA_TEST_A\" \"$HOME\"");
  command.env = {{"KIROVA_TEST_A", "one"}, {"HOME", "/somewhere"}};
  EXPECT_EQ(ssh_with_timeout(command, "").out, "one|/somewhere");
}

TEST(SshWithTimeout, PipeHeldByALeftBehindProcessIsGivenUp) {
  testing::TempDir dir;
  const std::string pid_file = (dir / "pid").string();
  // The background sleep keeps standard output open after its parent is killed.
  const SshRun run = ssh_with_timeout(
      shell("sleep 600 2>/dev/null & echo $! > '" + pid_file + "'; echo said >&2; exec sleep 1000"), "",
      {.deadline = 500ms, .collect = 300ms});
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.out, "");
  const std::string pid = testing::read_text(pid_file);
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGKILL);  // lets the abandoned reader end
}

TEST(RunTool, ErrorsSayWhatWentWrong) {
  EXPECT_EQ(run_tool({.program = "kirova-no-such-program", .args = {}, .env = {}}).error().to_string(),
            "couldn't run kirova-no-such-program: No such file or directory");
  EXPECT_EQ(run_tool(shell("echo '  bad option  ' >&2; exit 255")).error().to_string(), "bad option");
  EXPECT_EQ(run_tool(shell("exit 4")).error().to_string(), "sh exited with status 4");
  EXPECT_EQ(run_tool(shell("exec sleep 1000"), {.deadline = 200ms}).error().to_string(),
            "couldn't run sh: no answer in 60 seconds");
  // Standard input is the null device: a reader of it ends at once.
  const auto run = run_tool(shell("cat; echo done"));
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(run->out, "done\n");
}

}  // namespace
}  // namespace kirova::sessions::remote::setup
