// Reading failed runs: the message is ssh's first words, and the outcome follows the first matching rule.
#include <gtest/gtest.h>

#include "sessions/remote/setup/outcome.h"

namespace kirova::sessions::remote::setup {
namespace {

using enum HostCheckOutcome;

struct Case {
  const char* name;
  std::string err;
  std::optional<int> code;
  HostCheckOutcome check;
  HostCheckOutcome key_login;
  std::string message;
};

TEST(Classify, RulesInOrder) {
  const Case cases[] = {
      {"changed banner",
       "@@@@@\r\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\nPermission denied "
       "(publickey).\n",
       255, HostKeyChanged, HostKeyChanged, "@@@@@"},
      {"changed with strict checking",
       "Host key for [h]:22 has changed and you have requested strict checking.\n", 255, HostKeyChanged,
       HostKeyChanged, "Host key for [h]:22 has changed and you have requested strict checking."},
      {"changed across lines", "Host key for h\nsomething has changed\n", 255, HostKeyChanged, HostKeyChanged,
       "Host key for h"},
      {"warning first, then denied",
       "Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\r\n"
       "u@h: Permission denied (publickey,password,keyboard-interactive).\r\n",
       255, NeedsKey, WrongPassword,
       "Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts."},
      {"keyboard-interactive only", "u@h: Permission denied (publickey,keyboard-interactive).\n", 255,
       NeedsKey, WrongPassword, "u@h: Permission denied (publickey,keyboard-interactive)."},
      {"spaces around methods", "Permission denied ( publickey , password )\n", 255, NeedsKey, WrongPassword,
       "Permission denied ( publickey , password )"},
      {"no closing parenthesis", "Permission denied (publickey,password\n", 255, NeedsKey, WrongPassword,
       "Permission denied (publickey,password"},
      {"public keys only", "u@h: Permission denied (publickey).\n", 255, NeedsKey, PasswordsOff,
       "u@h: Permission denied (publickey)."},
      {"empty method list", "Permission denied ().\n", 255, NeedsKey, PasswordsOff, "Permission denied ()."},
      {"capital P is another method", "Permission denied (publickey,Password).\n", 255, NeedsKey,
       PasswordsOff, "Permission denied (publickey,Password)."},
      {"too many failures", "Received disconnect: Too many authentication failures\n", 255, NeedsKey,
       PasswordsOff, "Received disconnect: Too many authentication failures"},
      {"no more methods", "\n   \nNo more authentication methods to try.\n", 255, NeedsKey, PasswordsOff,
       "No more authentication methods to try."},
      {"dns", "ssh: Could not resolve hostname nowhere: Name or service not known\n", 255, Unreachable,
       Unreachable, "ssh: Could not resolve hostname nowhere: Name or service not known"},
      {"silent 255", "", 255, Unreachable, Unreachable, "ssh exited with status 255"},
      {"silent 0", " \n", 0, Unreachable, Unreachable, "ssh exited with status 0"},
      {"signal", "", std::nullopt, Unreachable, Unreachable, "the connection closed"},
  };
  for (const Case& c : cases) {
    const SshRun run{.out = "", .err = c.err, .code = c.code, .timed_out = false};
    EXPECT_EQ(classify(run, false), (HostCheck{.outcome = c.check, .message = c.message})) << c.name;
    EXPECT_EQ(classify(run, true), (HostCheck{.outcome = c.key_login, .message = c.message})) << c.name;
  }
}

TEST(Classify, MarkerLines) {
  EXPECT_TRUE(has_line("banner\r\nKIROVA CHECK 1\r\nU me\n", "KIROVA CHECK 1"));
  EXPECT_TRUE(has_line("KIROVA CHECK 1", "KIROVA CHECK 1"));
  EXPECT_FALSE(has_line("KIROVA CHECK 1 \n", "KIROVA CHECK 1"));
  EXPECT_FALSE(has_line(" KIROVA CHECK 1\n", "KIROVA CHECK 1"));
}

}  // namespace
}  // namespace kirova::sessions::remote::setup
