// Reading `ssh -G`, the host check's command and probe, and forgetting host keys, against real ssh where it
// shows the fault and against small stand-in programs that record what they were given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "sessions/remote/setup/setup.h"

namespace kirova::sessions::remote::setup {
namespace {

using ::testing::ElementsAre;
using testing::host;
using testing::read_text;
using testing::TempDir;
using testing::write_script;
using testing::write_text;

TEST(SshG, RealSshWithAConfigFile) {
  TempDir dir;
  write_text(
      dir / "config",
      "Host box\n  HostName box.example\n  HostKeyAlias boxkey\n  Port 2200\n  User alice\n"
      "  UserKnownHostsFile /k/one /k/two\n  IdentityFile ~/.ssh/custom\n  IdentityFile /keys/other\n");
  write_script(dir / "ssh", "exec ssh -F '" + (dir / "config").string() + "' \"$@\"\n");
  const std::string ssh = (dir / "ssh").string();

  auto settings = ssh_g(ssh, host("box"), "/home/me");
  ASSERT_TRUE(settings) << settings.error().to_string();
  EXPECT_EQ(settings->user, "alice");
  EXPECT_EQ(settings->name, "boxkey");  // the alias wins over the host name
  EXPECT_EQ(settings->port, "2200");
  EXPECT_THAT(settings->known_hosts_files, ElementsAre("/k/one", "/k/two"));
  EXPECT_THAT(settings->identity_files, ElementsAre("/home/me/.ssh/custom", "/keys/other"));

  settings = ssh_g(ssh, host("carol@other.example", 2222), "/home/me");
  ASSERT_TRUE(settings) << settings.error().to_string();
  EXPECT_EQ(settings->user, "carol");
  EXPECT_EQ(settings->name, "other.example");
  EXPECT_EQ(settings->port, "2222");
}

struct SettingsCase {
  const char* name;
  std::string printed;
  std::string user, host_name, port;
  std::vector<std::filesystem::path> known_hosts;
};

TEST(SshG, ReadsOnlyTheLinesItNeeds) {
  const SettingsCase cases[] = {
      {"no port line", "user u\nhostname h\n", "u", "h", "22", {}},
      {"empty alias, first values count",
       "hostkeyalias \nhostname h1\r\nhostname h2\nport 23\nport 24\n",
       "",
       "h1",
       "23",
       {}},
      {"home expanded per word",
       "hostname h\nuserknownhostsfile ~/a \t/b ~c\nuserknownhostsfile ~/d\n",
       "",
       "h",
       "22",
       {"/home/me/a", "/b", "~c", "/home/me/d"}},
      {"look-alike keys ignored",
       "username x\nhostnamex y\nhostname h\nuser  spaced  \n",
       "spaced",
       "h",
       "22",
       {}},
  };
  for (const SettingsCase& c : cases) {
    TempDir dir;
    write_text(dir / "printed", c.printed);
    write_script(dir / "ssh", "cat '" + (dir / "printed").string() + "'\n");
    const auto settings = ssh_g((dir / "ssh").string(), host("a"), "/home/me");
    ASSERT_TRUE(settings) << c.name << ": " << settings.error().to_string();
    EXPECT_EQ(settings->user, c.user) << c.name;
    EXPECT_EQ(settings->name, c.host_name) << c.name;
    EXPECT_EQ(settings->port, c.port) << c.name;
    EXPECT_EQ(settings->known_hosts_files, c.known_hosts) << c.name;
  }
}

TEST(SshG, Errors) {
  TempDir dir;
  write_script(dir / "nameless", "printf 'user u\\nhostname \\nhostkeyalias \\n'\n");
  EXPECT_EQ(ssh_g((dir / "nameless").string(), host("a"), "/h").error().to_string(),
            "ssh didn't say the host's name");
  write_script(dir / "refusing", "echo ' command-line line 0: garbage ' >&2; exit 255\n");
  EXPECT_EQ(ssh_g((dir / "refusing").string(), host("a"), "/h").error().to_string(),
            "command-line line 0: garbage");
  EXPECT_EQ(ssh_g("kirova-no-such-ssh", host("a"), "/h").error().to_string(),
            "couldn't run kirova-no-such-ssh: No such file or directory");
  // A configuration whose "Match exec" never returns can't hold the caller.
  write_script(dir / "stuck", "exec sleep 1000\n");
  EXPECT_EQ(ssh_g((dir / "stuck").string(), host("a"), "/h", {.deadline = std::chrono::milliseconds(300)})
                .error()
                .to_string(),
            "couldn't run " + (dir / "stuck").string() + ": no answer in 60 seconds");
}

// A stand-in ssh that records its arguments and runs the script it is fed with a local shell, in `home`.
std::string local_ssh(const TempDir& dir, const std::filesystem::path& home, std::string_view before = "") {
  const std::string path = (dir / "ssh").string();
  write_script(path, "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n" + std::string(before) +
                         "HOME='" + home.string() + "' exec sh -s\n");
  return path;
}

TEST(CheckHost, CommandAndProbeAgainstALocalShell) {
  TempDir dir;
  std::filesystem::create_directories(dir / "home/.codex/sessions");
  const std::string ssh = local_ssh(dir, dir / "home", "echo 'Welcome to the box'\n");

  auto check = check_host(ssh, host("me@box", 2222));
  ASSERT_TRUE(check) << check.error().to_string();
  EXPECT_EQ(check->outcome, HostCheckOutcome::Connected);
  EXPECT_EQ(check->message, std::nullopt);
  EXPECT_TRUE(check->user && !check->user->empty());
  EXPECT_THAT(check->agents, ElementsAre("codex"));
  EXPECT_EQ(
      read_text(dir / "args"),
      "-o\nBatchMode=yes\n-o\nStrictHostKeyChecking=accept-new\n-o\nConnectTimeout=10\n-o\nControlMaster=no\n"
      "-o\nControlPath=none\n-p\n2222\n-T\n--\nme@box\nsh -s\n");

  std::filesystem::create_directories(dir / "home/.claude/projects");
  check = check_host(ssh, host("box"));
  ASSERT_TRUE(check);
  EXPECT_THAT(check->agents, ElementsAre("claude_code", "codex"));
  EXPECT_EQ(read_text(dir / "args").find("-p\n"), std::string::npos);
}

TEST(CheckHost, ReadsUserAndAgentLinesAnywhere) {
  TempDir dir;
  write_script(dir / "ssh",
               "cat > /dev/null; printf 'A other\\nU first\\nKIROVA CHECK 1\\nU    \\nA  spaced \\nAx "
               "no\\n'; exit 1\n");
  const auto check = check_host((dir / "ssh").string(), host("box"));
  ASSERT_TRUE(check);
  EXPECT_EQ(*check, (HostCheck{.outcome = HostCheckOutcome::Connected,
                               .message = std::nullopt,
                               .user = "first",
                               .agents = {"other", " spaced "}}));

  write_script(dir / "ssh", "cat > /dev/null; printf 'KIROVA CHECK 1\\nU \\n'\n");
  EXPECT_EQ(check_host((dir / "ssh").string(), host("box"))->user, std::nullopt);
}

TEST(CheckHost, RefusedHostRunsNothing) {
  const auto check = check_host("kirova-no-such-ssh", host("-oProxyCommand=x"));
  ASSERT_FALSE(check);
  EXPECT_THAT(check.error().to_string(), ::testing::HasSubstr("expected an SSH host alias"));
  const auto refused = check_remote_host(host("box", 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "remote host \"box\": port 0");
}

TEST(ForgetHostKey, NameAndFilesFromTheSettings) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> port;
    std::string printed;
    std::string forgotten;
  };
  const Case cases[] = {
      {"port 22 given", 22, "hostname box.example\nport 22\n", "box.example"},
      {"no port", std::nullopt, "hostname box.example\n", "box.example"},
      {"other port", 2222, "hostname box.example\nport 2222\n", "[box.example]:2222"},
      {"host key alias", 2222, "hostname box.example\nhostkeyalias boxkey\nport 2222\n", "[boxkey]:2222"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_text(dir / "exists", "");
    write_text(dir / "printed", c.printed + "userknownhostsfile " + (dir / "exists").string() + " " +
                                    (dir / "missing").string() + "\n");
    write_script(dir / "ssh", "printf '%s\\n' \"$@\" > '" + (dir / "ssh-args").string() + "'; cat '" +
                                  (dir / "printed").string() + "'\n");
    write_script(dir / "keygen", "printf '%s\\n' \"$@\" >> '" + (dir / "keygen-args").string() + "'\n");
    const auto forgot =
        forget_host_key((dir / "ssh").string(), (dir / "keygen").string(), host("box", c.port));
    ASSERT_TRUE(forgot) << c.name << ": " << forgot.error().to_string();
    EXPECT_EQ(read_text(dir / "keygen-args"),
              "-R\n" + c.forgotten + "\n-f\n" + (dir / "exists").string() + "\n")
        << c.name;
    const std::string port_args = c.port ? "-p\n" + std::to_string(*c.port) + "\n" : "";
    EXPECT_EQ(read_text(dir / "ssh-args"), "-G\n" + port_args + "--\nbox\n") << c.name;
  }
}

TEST(ForgetHostKey, FirstFailureStopsTheWalkAndHomeMayBeUnset) {
  TempDir dir;
  std::filesystem::create_directories(dir / "cwd");
  write_text(dir / "cwd/kh", "");
  write_text(dir / "two", "");
  write_script(dir / "ssh",
               "printf 'hostname h\\nuserknownhostsfile ~/kh " + (dir / "two").string() + "\\n'\n");
  write_script(dir / "keygen",
               "echo \"$4\" >> '" + (dir / "ran").string() + "'; echo ' cannot write ' >&2; exit 1\n");
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "cwd");
  testing::ScopedEnv no_home("HOME", std::nullopt);
  const auto forgot = forget_host_key((dir / "ssh").string(), (dir / "keygen").string(), host("h"));
  std::filesystem::current_path(old_cwd);
  ASSERT_FALSE(forgot);
  EXPECT_EQ(forgot.error().to_string(), "cannot write");
  // "~/kh" became "kh", relative to the current folder; the second file was never reached.
  EXPECT_EQ(read_text(dir / "ran"), "kh\n");
}

}  // namespace
}  // namespace kirova::sessions::remote::setup
