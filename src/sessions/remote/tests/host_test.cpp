// The host check: which aliases, ports and names are refused, with which message.
#include <gtest/gtest.h>

#include "sessions/remote/host.h"
#include "sessions/remote/quote.h"

namespace kirova::sessions::remote {
namespace {

RemoteHost host(std::string alias) {
  return RemoteHost{.alias = std::move(alias), .enabled = true, .port = std::nullopt, .name = std::nullopt};
}

TEST(CheckHostSpec, AliasesRefusedAndAccepted) {
  const std::string alias_message = ": expected an SSH host alias, hostname or user@host";
  const struct {
    std::string alias;
    bool ok;
  } cases[] = {
      {"build", true},
      {"me@build.example.com", true},
      {"fe80::1%eth0", true},
      {"[::1]", true},
      {"b\xC3\xBCro", true},  // a non-ASCII letter
      {"", false},
      {"-oProxyCommand=x", false},
      {" build", false},
      {"build\t", false},
      {"bu\nild", false},
      {"build\xC2\x85", false},      // NEXT LINE, a C1 control and white space
      {"build\xE2\x80\x83", false},  // EM SPACE
      {"bu\x7Fild", false},
      {"a;touch x", false},
      {"$(id)", false},
      {"`id`@host", false},
      {"host|cat", false},
      {"user'@host", false},
      {"ho*st", false},
      {"bad\xFF", false},
  };
  for (const auto& c : cases) {
    const auto problem = check_host_spec(host(c.alias));
    if (c.ok) {
      EXPECT_EQ(problem, std::nullopt) << c.alias;
    } else {
      EXPECT_EQ(problem, "remote host " + debug_quote(c.alias) + alias_message) << c.alias;
    }
  }
}

TEST(CheckHostSpec, PortAndName) {
  RemoteHost with_port = host("build");
  with_port.port = 0;
  EXPECT_EQ(check_host_spec(with_port), "remote host \"build\": port 0");
  with_port.port = 2222;
  EXPECT_EQ(check_host_spec(with_port), std::nullopt);

  RemoteHost named = host("build");
  named.name = "the build box";
  EXPECT_EQ(check_host_spec(named), std::nullopt);
  named.name = "two\nlines";
  EXPECT_EQ(check_host_spec(named), "remote host \"build\": a name on one line, please");
  named.name = "c1\xC2\x9B";
  EXPECT_EQ(check_host_spec(named), "remote host \"build\": a name on one line, please");

  // The alias is checked first, then the port.
  RemoteHost both = host("");
  both.port = 0;
  EXPECT_EQ(check_host_spec(both), "remote host \"\": expected an SSH host alias, hostname or user@host");
}

TEST(Quote, DebugAndShell) {
  EXPECT_EQ(debug_quote("a\"b\\c\n\x01\xC2\x85"), "\"a\\\"b\\\\c\\n\\u{1}\\u{85}\"");
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("a b$c"), "'a b$c'");
}

TEST(Quote, DebugReplacesEachMalformedSequenceOnce) {
  EXPECT_EQ(debug_quote("a\xE2\x82z\xFF"), "\"a\\u{fffd}z\\u{fffd}\"");
}

}  // namespace
}  // namespace kirova::sessions::remote
