// EngineAgentSources against the real core and a real sshd on loopback: a new host needs a key, a wrong
// password is turned down, the right one sets up key login, and the host then connects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "adapters/agent_sources.h"
#include "base/testing/peers.h"
#include "sessions/remote/setup/tests/fixture.h"
#include "sessions/remote/setup/tests/sshd.h"

// Takes a single host from unknown to connected, each step relying on what the one before left on
// the server and in the client's folder, so the calls can't be reordered. Server, account, keys
// and environment are all prepared before the sources are created. The function here is the hook
// ThreadSanitizer reads its suppressions from; it silences race reports that involve Qt's core
// library.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }

namespace kirova::app::adapters {
namespace {

namespace fs = std::filesystem;
namespace fixture = sessions::remote::setup::testing;
using Outcome = models::HostCheck::Outcome;

template <class T>
T run(QCoro::Task<T> task) {
  // Runs an event loop until the task finishes, which lets the test read as plain sequential
  // steps.
  return QCoro::waitFor(std::move(task));
}

TEST(EngineAgentSourcesOverSshd, ChecksAndSetsUpAHostThroughTheCore) {
  if (auto no = fixture::sshd_unavailable()) {
    if (no->peer_missing) KIROVA_PEER_MISSING() << no->why;
    GTEST_SKIP() << "real sshd test skipped: " << no->why;
  }
  fixture::TempDir users;
  // Other accounts must be able to pass through this folder, since the test user's home lies
  // inside it.
  fs::permissions(users.path(), fs::perms(0755));
  fixture::TestUser user(users / "home");
  ASSERT_TRUE(user.made()) << "couldn't make the test user";

  // The core runs "ssh" from PATH: a wrapper that keeps known hosts and keys in the test's folder.
  fixture::TempDir dir;
  const fs::path home = dir / "client";
  fs::create_directories(home / ".ssh");
  ASSERT_TRUE(fixture::make_host_key(dir / "host_key"));
  fixture::ssh_wrapper(dir.path(), home / ".ssh");
  fs::create_directories(dir / "bin");
  // The absolute path matters: this folder comes first in PATH, so a bare "ssh" would find the
  // script again and loop.
  fixture::write_script(dir / "bin" / "ssh",
                        "exec /usr/bin/ssh -F '" + (dir / "ssh_config").string() + "' \"$@\"\n");
  // Read before the override below, which puts the wrapper's folder in front: "/usr/bin" becomes
  // "<dir>/bin:/usr/bin".
  const char* path = std::getenv("PATH");
  fixture::ScopedEnv home_env("HOME", home.string());
  fixture::ScopedEnv path_env("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));

  fixture::Sshd sshd(dir.path(), user.name());
  std::string why;
  ASSERT_TRUE(sshd.start({.host_key = dir / "host_key"}, why)) << why;

  EngineAgentSources sources(std::make_shared<models::BlockingPool>(2));
  const models::RemoteHost host{"127.0.0.1", true, user.name(), sshd.port(), std::nullopt};

  auto first = run(sources.check_host(host));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->outcome, Outcome::needs_key) << first->message.value_or("");

  // Tried while no key is installed, so a key login can't hide the refused password.
  auto wrong = run(sources.set_up_key_login(host, "not the password"));
  ASSERT_TRUE(wrong) << wrong.error().message;
  EXPECT_EQ(wrong->outcome, Outcome::wrong_password) << wrong->message.value_or("");

  auto set_up = run(sources.set_up_key_login(host, user.password()));
  ASSERT_TRUE(set_up) << set_up.error().message;
  EXPECT_EQ(set_up->outcome, Outcome::connected) << set_up->message.value_or("");
  EXPECT_EQ(set_up->user, user.name());

  auto key = run(sources.public_key());
  ASSERT_TRUE(key) << key.error().message;
  // Searching backwards from position 0 can match only at the start, so 0 means the key begins
  // with "ssh-".
  EXPECT_EQ(key->rfind("ssh-", 0), 0u) << *key;

  // The same call as the first one, with no password given: only the key set up in between can
  // change the outcome.
  auto again = run(sources.check_host(host));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->outcome, Outcome::connected) << again->message.value_or("");
}

}  // namespace
}  // namespace kirova::app::adapters
