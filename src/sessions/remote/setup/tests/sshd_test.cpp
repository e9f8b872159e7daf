// Every outcome of a host check and a key set-up against a real sshd on loopback: a new host needing a key,
// wrong and right passwords, a host without passwords, a changed host key and forgetting it, and hosts that
// refuse or never answer.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/peers.h"
#include "fixture.h"
#include "sessions/remote/setup/setup.h"
#include "sshd.h"

namespace kirova::sessions::remote::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0, at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    count += text.substr(at, end - at) == line;
    at = end + 1;
  }
  return count;
}

// Whether any file under `dir` holds `secret`.
bool any_file_holds(const fs::path& dir, const std::string& secret) {
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && read_text(entry.path()).find(secret) != std::string::npos) return true;
  return false;
}

class SshdSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testing::sshd_unavailable()) return;
    users_dir_ = std::make_unique<TempDir>();
    fs::permissions(users_dir_->path(), fs::perms(0755));
    user_ = std::make_unique<testing::TestUser>(*users_dir_ / "home");
  }
  static void TearDownTestSuite() {
    user_.reset();
    users_dir_.reset();
  }

  void SetUp() override {
    if (auto no = testing::sshd_unavailable()) {
      if (no->peer_missing) KIROVA_PEER_MISSING() << no->why;
      GTEST_SKIP() << "real sshd tests skipped: " << no->why;
    }
    ASSERT_TRUE(user_ && user_->made()) << "couldn't make the test user";
    fs::remove_all(user_->home() / ".ssh");
    fs::remove_all(user_->home() / ".codex");
    ASSERT_TRUE(testing::make_host_key(dir_ / "host_key_a"));
    ASSERT_TRUE(testing::make_host_key(dir_ / "host_key_b"));
    fs::create_directories(ssh_dir_);
    ssh_ = testing::ssh_wrapper(dir_.path(), ssh_dir_);
    sshd_ = std::make_unique<testing::Sshd>(dir_.path(), user_->name());
    host_ = testing::host(user_->name() + "@127.0.0.1", sshd_->port());
    home_ = std::make_unique<ScopedEnv>("HOME", (dir_ / "client").string());
  }

  void start(const fs::path& key, bool passwords = true) {
    std::string why;
    ASSERT_TRUE(sshd_->start({.host_key = key, .passwords = passwords}, why)) << why;
  }
  HostCheck check() {
    auto check = check_host(ssh_, host_);
    EXPECT_TRUE(check) << check.error().to_string();
    return check.value_or(HostCheck{});
  }
  HostCheck set_up(const std::string& password) {
    auto check = set_up_key_login(ssh_, "ssh-keygen", ssh_dir_, host_, password);
    EXPECT_TRUE(check) << check.error().to_string();
    return check.value_or(HostCheck{});
  }
  std::string known_name() const { return "[127.0.0.1]:" + std::to_string(sshd_->port()); }
  std::string known_hosts() const { return read_text(ssh_dir_ / "known_hosts"); }
  std::string authorized_keys() const { return read_text(user_->home() / ".ssh/authorized_keys"); }

  static inline std::unique_ptr<TempDir> users_dir_;
  static inline std::unique_ptr<testing::TestUser> user_;
  TempDir dir_;
  fs::path ssh_dir_ = dir_ / "client/.ssh";
  std::string ssh_;
  std::unique_ptr<testing::Sshd> sshd_;
  RemoteHost host_;
  std::unique_ptr<ScopedEnv> home_;
};

TEST_F(SshdSetup, NewHostNeedsKeyThenKeyLoginConnects) {
  start(dir_ / "host_key_a");
  // First contact saves the host key on the way and finds no key of ours.
  const HostCheck first = check();
  EXPECT_EQ(first.outcome, HostCheckOutcome::NeedsKey) << first.message.value_or("");
  EXPECT_THAT(first.message.value_or(""), HasSubstr("Permanently added"));
  EXPECT_THAT(known_hosts(), HasSubstr(known_name()));

  const std::string wrong = "not-" + user_->password();
  const HostCheck refused = set_up(wrong);
  EXPECT_EQ(refused.outcome, HostCheckOutcome::WrongPassword) << refused.message.value_or("");
  EXPECT_THAT(refused.message.value_or(""), HasSubstr("Permission denied ("));
  EXPECT_FALSE(fs::exists(user_->home() / ".ssh/authorized_keys"));

  // The right password makes a new ed25519 key here and installs it once, however often it runs.
  for (int run = 0; run < 2; ++run) {
    const HostCheck done = set_up(user_->password());
    EXPECT_EQ(done, (HostCheck{.outcome = HostCheckOutcome::Connected, .user = user_->name()}))
        << done.message.value_or("");
  }
  const std::string key = read_text(ssh_dir_ / "id_ed25519.pub");
  EXPECT_THAT(key, ::testing::StartsWith("ssh-ed25519 "));
  EXPECT_EQ(count_lines(authorized_keys(), key.substr(0, key.size() - 1)), 1u);

  fs::create_directories(user_->home() / ".codex/sessions");
  const HostCheck connected = check();
  EXPECT_EQ(connected.outcome, HostCheckOutcome::Connected);
  EXPECT_THAT(connected.agents, ElementsAre("codex"));

  // The password went into no file of ours, and no askpass folder of this process is left.
  EXPECT_FALSE(any_file_holds(dir_.path(), user_->password()));
  const std::string prefix = "kirova-askpass-" + std::to_string(::getpid()) + "-";
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(prefix)) << entry.path();
}

TEST_F(SshdSetup, HostWithoutPasswords) {
  start(dir_ / "host_key_a", false);
  EXPECT_EQ(check().outcome, HostCheckOutcome::NeedsKey);
  const HostCheck off = set_up(user_->password());
  EXPECT_EQ(off.outcome, HostCheckOutcome::PasswordsOff) << off.message.value_or("");
  EXPECT_THAT(off.message.value_or(""), HasSubstr("Permission denied (publickey)"));
}

TEST_F(SshdSetup, ChangedHostKeyIsRefusedUntilForgotten) {
  start(dir_ / "host_key_a");
  ASSERT_EQ(set_up(user_->password()).outcome, HostCheckOutcome::Connected);

  start(dir_ / "host_key_b");  // the host was "reinstalled"
  const HostCheck changed = check();
  EXPECT_EQ(changed.outcome, HostCheckOutcome::HostKeyChanged) << changed.message.value_or("");
  EXPECT_EQ(set_up(user_->password()).outcome, HostCheckOutcome::HostKeyChanged);

  const auto forgot = forget_host_key(ssh_, "ssh-keygen", host_);
  ASSERT_TRUE(forgot) << forgot.error().to_string();
  EXPECT_THAT(known_hosts(), Not(HasSubstr(known_name())));
  // The next check accepts the new key; our key still logs in.
  EXPECT_EQ(check().outcome, HostCheckOutcome::Connected);
  EXPECT_THAT(known_hosts(), HasSubstr(known_name()));
}

// Hosts that can't be reached need no sshd and no root.
TEST(UnreachableHost, NothingListening) {
  TempDir dir;
  const std::string ssh = testing::ssh_wrapper(dir.path(), dir / ".ssh");
  const auto check = check_host(ssh, testing::host("nobody@127.0.0.1", testing::free_port()));
  ASSERT_TRUE(check) << check.error().to_string();
  EXPECT_EQ(check->outcome, HostCheckOutcome::Unreachable);
  EXPECT_THAT(check->message.value_or(""), HasSubstr("Connection refused"));
}

TEST(UnreachableHost, AcceptsButNeverAnswers) {
  // A listening socket nobody accepts on: the kernel completes the connection, and no greeting ever comes.
  std::uint16_t port = 0;
  const int listener = testing::bound_loopback(port);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  TempDir dir;
  const std::string ssh = testing::ssh_wrapper(dir.path(), dir / ".ssh");
  // Shorter than ssh's own 10 s connect time-out, so the runner's deadline is what ends it.
  const auto check = check_host(ssh, testing::host("nobody@127.0.0.1", port), {.deadline = 2s});
  ::close(listener);
  ASSERT_TRUE(check) << check.error().to_string();
  EXPECT_EQ(*check,
            (HostCheck{.outcome = HostCheckOutcome::Unreachable, .message = "no answer in 60 seconds"}));
}

}  // namespace
}  // namespace kirova::sessions::remote::setup
