// This computer's key with the real ssh-keygen, the askpass and key scripts run by a local shell, and the key
// set-up driven through a stand-in ssh that checks the password as a host would.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "sessions/remote/setup/setup.h"

namespace kirova::sessions::remote::setup {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::host;
using testing::read_text;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_script;
using testing::write_text;

void make_key(const fs::path& path, const std::string& passphrase, const std::string& comment = "test key") {
  const std::string command = "ssh-keygen -q -t ed25519 -N '" + passphrase + "' -C '" + comment + "' -f '" +
                              path.string() + "' < /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(ReadOrMakeKey, PublicFileFirstAndKeygenNotRun) {
  TempDir dir;
  write_text(dir / "first.pub", "\n  \n  ssh-ed25519 AAAAfirst comment  \nsecond line\n");
  const auto key = read_or_make_key("kirova-no-such-keygen", {dir / "first", dir / "second"}, dir / ".ssh");
  ASSERT_TRUE(key) << key.error().to_string();
  EXPECT_EQ(*key, "ssh-ed25519 AAAAfirst comment");
}

TEST(ReadOrMakeKey, DerivesFromAPrivateKeyAndSkipsOneWithAPassphrase) {
  TempDir dir;
  make_key(dir / "locked", "secret phrase");
  make_key(dir / "open", "");
  const std::string open_pub = read_text(dir / "open.pub");
  fs::remove(dir / "locked.pub");
  fs::remove(dir / "open.pub");
  const auto key =
      read_or_make_key("ssh-keygen", {dir / "missing", dir / "locked", dir / "open"}, dir / ".ssh");
  ASSERT_TRUE(key) << key.error().to_string();
  EXPECT_THAT(open_pub, StartsWith(*key));
  EXPECT_FALSE(fs::exists(dir / ".ssh"));  // nothing was made
}

TEST(ReadOrMakeKey, MakesAnEd25519KeyOnceInAPrivateFolder) {
  TempDir dir;
  ScopedEnv user("USER", "tester");
  const fs::path ssh_dir = dir / "home/.ssh";
  const auto key = public_key("ssh-keygen", ssh_dir);
  ASSERT_TRUE(key) << key.error().to_string();
  EXPECT_THAT(*key, StartsWith("ssh-ed25519 "));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string short_host = std::string(host).substr(0, std::string(host).find('.'));
  EXPECT_THAT(*key, EndsWith(" " + key_comment("tester", short_host)));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "home").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(ssh_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second call reads the key it made.
  EXPECT_EQ(public_key("kirova-no-such-keygen", ssh_dir), *key);
}

TEST(ReadOrMakeKey, NeverMakesAKeyOverOneItCannotRead) {
  TempDir dir;
  make_key(dir / "id_ed25519", "secret phrase");
  fs::remove(dir / "id_ed25519.pub");
  const std::string before = read_text(dir / "id_ed25519");
  const auto key = public_key("ssh-keygen", dir.path());
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().to_string(), "couldn't read " + (dir / "id_ed25519").string() +
                                         " (it may have a passphrase): add its public key as id_ed25519.pub");
  EXPECT_EQ(read_text(dir / "id_ed25519"), before);
}

TEST(ReadOrMakeKey, KeygenErrors) {
  TempDir dir;
  EXPECT_EQ(public_key("kirova-no-such-keygen", dir / ".ssh").error().to_string(),
            "couldn't run kirova-no-such-keygen: No such file or directory");
  write_script(dir / "failing", "echo '  no room  ' >&2; exit 1\n");
  EXPECT_EQ(public_key((dir / "failing").string(), dir / ".ssh").error().to_string(),
            "couldn't make an SSH key: no room");
  write_script(dir / "silent", "exit 0\n");
  EXPECT_THAT(public_key((dir / "silent").string(), dir / ".ssh").error().to_string(),
              StartsWith("couldn't read the new SSH key: "));
  write_script(dir / "blank", "printf ' \\n' > \"$9.pub\"\n");
  EXPECT_EQ(public_key((dir / "blank").string(), dir / ".ssh").error().to_string(),
            "the new SSH key is empty");
}

TEST(KeyComment, FromUserAndHost) {
  EXPECT_EQ(key_comment("ann", "desk"), "ann@desk (Lumetra)");
  EXPECT_EQ(key_comment("ann", ""), "ann (Lumetra)");
  EXPECT_EQ(key_comment("", "desk"), "Lumetra");
}

TEST(ExportedKeyCalls, NeedHome) {
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv unset("HOME", home);
    EXPECT_EQ(ssh_public_key().error().to_string(), "HOME isn't set");
    EXPECT_EQ(remote::set_up_key_login(host("box"), "pw").error().to_string(), "HOME isn't set");
  }
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv user("USER", std::nullopt);
  const auto key = ssh_public_key();
  ASSERT_TRUE(key) << key.error().to_string();
  EXPECT_THAT(*key, EndsWith(" Lumetra"));
  EXPECT_TRUE(fs::exists(dir / ".ssh/id_ed25519.pub"));
}

// Runs the askpass script as ssh would, with the prompt as its argument; its answer, or nullopt on refusal.
std::optional<std::string> ask(const fs::path& script, const std::string& prompt, const std::string& host_for,
                               const std::string& password, const fs::path& answer) {
  ScopedEnv for_env("KIROVA_SSH_FOR", host_for);
  ScopedEnv password_env("KIROVA_SSH_PASSWORD", password);
  const std::string command = "'" + script.string() + "' \"$KIROVA_TEST_PROMPT\" > '" + answer.string() + "'";
  ScopedEnv prompt_env("KIROVA_TEST_PROMPT", prompt);
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return read_text(answer);
}

TEST(AskpassScript, AnswersOnlyTheHostsPasswordPrompts) {
  TempDir dir;
  write_script(dir / "askpass", askpass_script().substr(std::string("#!/bin/sh\n").size()));
  EXPECT_EQ(askpass_script().find("#!/bin/sh\n"), 0u);
  const std::string password = "it's a $(secret) \"pw\" *";
  const std::string answer = password + "\n";
  const auto a = [&](const std::string& prompt, const std::string& host_for = "bob@box.example") {
    return ask(dir / "askpass", prompt, host_for, password, dir / "answer");
  };
  EXPECT_EQ(a("bob@box.example's password: "), answer);
  EXPECT_EQ(a("(bob@box.example) Password: "), answer);
  EXPECT_EQ(a("BOB@Box.Example's Password: "), answer);
  EXPECT_EQ(a("Enter passphrase for key '/home/bob/.ssh/id_ed25519': "), std::nullopt);
  EXPECT_EQ(a("Are you sure you want to continue connecting (yes/no/[fingerprint])? "), std::nullopt);
  EXPECT_EQ(a("eve@box.example's password: "), std::nullopt);
  EXPECT_EQ(a("bob@box.example's password: ", ""), std::nullopt);
}

TEST(KeyScript, AppendsTheKeyOnceAndMendsALastLine) {
  TempDir dir;
  const std::string key = "ssh-ed25519 AAAAkey it's mine";
  const fs::path file = dir / ".ssh/authorized_keys";
  write_text(dir / "script", key_script(key));
  const std::string run = "HOME='" + dir.path().string() + "' sh '" + (dir / "script").string() + "' > '" +
                          (dir / "out").string() + "'";
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(read_text(dir / "out"), "KIROVA KEY 1\n");
  EXPECT_EQ(read_text(file), key + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(read_text(file), key + "\n");
  EXPECT_EQ(read_text(dir / "out"), "KIROVA KEY 1\n");

  write_text(file, "ssh-rsa AAAAother\nssh-ed25519 AAAAkey it's mine and more");
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(read_text(file), "ssh-rsa AAAAother\nssh-ed25519 AAAAkey it's mine and more\n" + key + "\n");
}

// A stand-in ssh: "-G" prints settings; a password login asks the askpass script as ssh does, compares the
// answer with the host's password and then runs the fed script in `home`; a batch login runs it directly.
struct LocalHost {
  TempDir dir;
  std::string ssh;
  LocalHost() {
    fs::create_directories(dir / "home");
    ssh = (dir / "ssh").string();
    const std::string log = (dir / "log").string();
    write_script(ssh,
                 "case \"$1\" in -G) printf 'user bob\\nhostname box.example\\nport 22\\n'; exit 0;; esac\n"
                 "case \"$*\" in *BatchMode=no*)\n"
                 "  d=$(dirname \"$SSH_ASKPASS\")\n"
                 "  echo \"$d\" > '" +
                     log + "/dir'; stat -c %a \"$d\" > '" + log +
                     "/mode'\n"
                     "  cat \"$SSH_ASKPASS\" > '" +
                     log +
                     "/script'\n"
                     "  pw=$(\"$SSH_ASKPASS\" \"bob@box.example's password: \")\n"
                     "  if [ \"$pw\" != 'right pw' ]; then\n"
                     "    echo 'bob@box.example: Permission denied (publickey,password).' >&2; exit 255\n"
                     "  fi;;\n"
                     "esac\n"
                     "HOME='" +
                     (dir / "home").string() + "' exec sh -s\n");
    fs::create_directories(dir / "log");
    fs::create_directories(dir / "client/.ssh");
  }
  base::Result<HostCheck> set_up(const std::string& password) {
    return set_up_key_login(ssh, "ssh-keygen", dir / "client/.ssh", host("box"), password);
  }
};

TEST(SetUpKeyLogin, LocalHostWrongThenRightPassword) {
  LocalHost host;
  const auto wrong = host.set_up("wrong pw");
  ASSERT_TRUE(wrong) << wrong.error().to_string();
  EXPECT_EQ(*wrong, (HostCheck{.outcome = HostCheckOutcome::WrongPassword,
                               .message = "bob@box.example: Permission denied (publickey,password)."}));
  const fs::path askpass_dir =
      read_text(host.dir / "log/dir").substr(0, read_text(host.dir / "log/dir").find('\n'));
  EXPECT_THAT(askpass_dir, HasSubstr("kirova-askpass-" + std::to_string(::getpid()) + "-"));
  EXPECT_FALSE(fs::exists(askpass_dir));
  EXPECT_EQ(read_text(host.dir / "log/mode"), "700\n");
  EXPECT_EQ(read_text(host.dir / "log/script"), askpass_script());
  EXPECT_FALSE(fs::exists(host.dir / "home/.ssh/authorized_keys"));

  const auto right = host.set_up("right pw");
  ASSERT_TRUE(right) << right.error().to_string();
  EXPECT_EQ(right->outcome, HostCheckOutcome::Connected);
  const std::string key = read_text(host.dir / "client/.ssh/id_ed25519.pub");
  EXPECT_EQ(read_text(host.dir / "home/.ssh/authorized_keys"), key);
  EXPECT_FALSE(
      fs::exists(read_text(host.dir / "log/dir").substr(0, read_text(host.dir / "log/dir").size() - 1)));
}

// When the temporary folder is mounted noexec, ssh couldn't run a script there; the runtime folder serves.
TEST(SetUpKeyLogin, NoexecTemporaryFolderFallsBack) {
  TempDir mount_point, runtime;
  const std::string mount =
      "mount -t tmpfs -o noexec,size=1m tmpfs '" + mount_point.path().string() + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(mount.c_str()) != 0) GTEST_SKIP() << "can't mount a noexec tmpfs here";
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount '" + at + "'").c_str()); }
  } unmount{mount_point.path().string()};
  LocalHost host;
  ScopedEnv tmp("TMPDIR", mount_point.path().string());
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
  const auto right = host.set_up("right pw");
  ASSERT_TRUE(right) << right.error().to_string();
  EXPECT_EQ(right->outcome, HostCheckOutcome::Connected);
  EXPECT_THAT(read_text(host.dir / "log/dir"), StartsWith((runtime / "kirova-askpass-").string()));
}

TEST(SetUpKeyLogin, KeyAddedButNotTaken) {
  TempDir dir;
  // Installs the key, then refuses the batch login as a host with a broken authorized_keys would.
  write_script(dir / "ssh",
               "case \"$1\" in -G) printf 'user bob\\nhostname box\\n'; exit 0;; esac\n"
               "case \"$*\" in *BatchMode=no*) cat > /dev/null; echo 'KIROVA KEY 1'; exit 0;; esac\n"
               "cat > /dev/null; echo 'bob@box: Permission denied (publickey).' >&2; exit 255\n");
  const auto check = set_up_key_login((dir / "ssh").string(), "ssh-keygen", dir / ".ssh", host("box"), "pw");
  ASSERT_TRUE(check) << check.error().to_string();
  EXPECT_EQ(*check, (HostCheck{.outcome = HostCheckOutcome::NeedsKey,
                               .message = "This computer's key was added, but ssh didn't log in with it: "
                                          "bob@box: Permission denied (publickey)."}));
}

}  // namespace
}  // namespace kirova::sessions::remote::setup
