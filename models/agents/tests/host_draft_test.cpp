// The host form's texts: what parse_address makes of typed and pasted addresses, ssh command lines and
// URLs, and which problem validation finds first, as tables; whole numbers; the form of a stored host.
#include <gtest/gtest.h>

#include "models/agents/host_draft.h"

namespace kirova::models {
namespace {

using Problem = HostDraft::Problem;

// The draft before parsing is {address, "old", "99", "n"}, so fields the parse leaves alone show.
struct ParseCase {
  const char* address;
  const char* expect_address;
  const char* expect_user;
  const char* expect_port;
};

TEST(ParseAddress, SpreadsTheAddressOverItsFields) {
  const ParseCase cases[] = {
      // ssh command lines
      {"ssh -i ~/.ssh/work -p 2222 -l me build-box uptime", "build-box", "me", "2222"},
      {"ssh -o ProxyJump=gw -A me@box", "box", "me", "99"},
      {"ssh -p2222 box", "box", "old", "99"},
      {"ssh -p 2222", "ssh -p 2222", "old", "2222"},
      {"ssh", "ssh", "old", "99"},
      {"ssh -l", "ssh -l", "old", "99"},
      {"ssh box -p 2222", "box", "old", "2222"},
      {"ssh -p 22 -l", "ssh -p 22 -l", "old", "22"},
      {"ssh -J gw -W h:1 -L 8080:x:80 -F cfg host", "host", "old", "99"},
      {"ssh -i", "ssh -i", "old", "99"},
      {"ssh -p -l me box", "me", "old", "-l"},  // "-p" takes "-l" as its value
      {"ssh\t-l\nme\u00a0box\u3000cmd", "box", "me", "99"},
      {"ssh ssh://ann@Box:2022/", "Box", "ann", "2022"},
      {"SSH box", "SSH box", "old", "99"},
      // URLs, users, bracketed addresses, ports
      {"SSH://Me@Box:2200/", "Box", "Me", "2200"},
      {"ssh://box", "box", "old", "99"},
      {"ssh://box//", "box/", "old", "99"},
      {"me@[fe80::1%en0]:22", "fe80::1%en0", "me", "22"},
      {"[::1]:", "::1", "old", "99"},
      {"[::1]x", "::1", "old", "99"},
      {"[::1]:abc", "::1", "old", "abc"},
      {"[::1", "[::1", "old", "99"},
      {"fe80::1", "fe80::1", "old", "99"},
      {"box:0", "box:0", "old", "99"},
      {"box:-5", "box:-5", "old", "99"},
      {"box:abc", "box:abc", "old", "99"},
      {"box:", "box:", "old", "99"},
      {"box:+022", "box", "old", "22"},
      {"box:99999", "box", "old", "99999"},
      {"a@b@box", "box", "a@b", "99"},
      {"@box", "box", "", "99"},
      {"  box  ", "box", "old", "99"},
      // not one word
      {"   ", "", "old", "99"},
      {"", "", "old", "99"},
      {"two words", "two words", "old", "99"},
  };
  for (const auto& c : cases) {
    HostDraft draft{c.address, "old", "99", "n"};
    draft.parse_address();
    EXPECT_EQ(draft, (HostDraft{c.expect_address, c.expect_user, c.expect_port, "n"})) << c.address;
  }
}

TEST(ParseAddress, ParsingTwiceChangesNothingMore) {
  for (const char* address : {"ssh -p 2222 -l me box", "SSH://Me@Box:2200/", "me@[fe80::1]:22", "box:+022"}) {
    HostDraft draft{address, "", "", ""};
    draft.parse_address();
    auto once = draft;
    draft.parse_address();
    EXPECT_EQ(draft, once) << address;
  }
}

struct ValidationCase {
  HostDraft draft;
  std::optional<Problem> problem;
};

TEST(Validated, TheFirstBrokenRuleIsTheProblem) {
  const ValidationCase cases[] = {
      {{"", "", "", ""}, Problem::no_address},
      {{" \n\t", "-bad", "0", ""}, Problem::no_address},
      {{"two words", "", "", ""}, Problem::address},
      {{"-oProxyCommand=x", "", "", ""}, Problem::address},
      {{"me@box", "", "", ""}, Problem::address},
      {{"box\u200b", "", "", ""}, Problem::address},   // a format character (Cf)
      {{"bo\x01x", "", "", ""}, Problem::address},     // a control (Cc)
      {{"box\u2028x", "", "", ""}, Problem::address},  // a line separator (Zl)
      {{"bo\xffx", "", "", ""}, Problem::address},     // not UTF-8
      {{"box", "-l", "", ""}, Problem::user},
      {{"box", "me you", "", ""}, Problem::user},
      {{"box", "me\u00adx", "", ""}, Problem::user},  // a soft hyphen is a format character
      {{"box", "me", "0", ""}, Problem::port},
      {{"box", "me", "65536", ""}, Problem::port},
      {{"box", "me", "-22", ""}, Problem::port},
      {{"box", "me", "22a", ""}, Problem::port},
      {{"box", "me", "+", ""}, Problem::port},
      {{"box", "me", "\u0662\u0662", ""}, Problem::port},  // Arabic-Indic digits
      {{"box", "me", "99999999999999999999", ""}, Problem::port},
      // problems come in rule order
      {{"-x", "-y", "0", ""}, Problem::address},
      {{"x", "-y", "0", ""}, Problem::user},
      // hosts
      {{"box", "", "", ""}, std::nullopt},
      {{"box:abc", "", "", ""}, std::nullopt},
      {{"fe80::1%en0", "", "", ""}, std::nullopt},
      {{"b\u00f6x", "j\u00fcrgen", "", ""}, std::nullopt},
      {{"ssh", "", "", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = c.draft.validated(true);
    if (c.problem) {
      ASSERT_FALSE(result) << c.draft.address << " / " << c.draft.user << " / " << c.draft.port;
      EXPECT_EQ(result.error(), *c.problem)
          << c.draft.address << " / " << c.draft.user << " / " << c.draft.port;
    } else {
      EXPECT_TRUE(result) << c.draft.address << " / " << c.draft.user << " / " << c.draft.port;
    }
  }
}

TEST(Validated, BuildsTheHostFromTrimmedFields) {
  struct Case {
    HostDraft draft;
    bool enabled;
    RemoteHost host;
  };
  const Case cases[] = {
      {{" box ", "", "", ""}, true, {"box", true, std::nullopt, std::nullopt, std::nullopt}},
      {{"box", " me ", " 22 ", "Build"}, false, {"box", false, "me", 22, "Build"}},
      {{"box", "", "65535", " box "}, true, {"box", true, std::nullopt, 65535, std::nullopt}},
      {{"box", "", "1", "Box"}, true, {"box", true, std::nullopt, 1, "Box"}},
      {{"box", "\u3000", "+0022", "\n"}, true, {"box", true, std::nullopt, 22, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto result = c.draft.validated(c.enabled);
    ASSERT_TRUE(result) << c.draft.address;
    EXPECT_EQ(*result, c.host) << c.draft.address << " / " << c.draft.port;
  }
}

TEST(WholeNumber, SignDigitsAndSixtyFourBits) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"+022", 22},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(whole_number(text), expected) << text;
}

TEST(HostDraftFrom, WritesAbsentFieldsAsEmptyTexts) {
  EXPECT_EQ(HostDraft::from(RemoteHost{"box", true, "me", 2222, "Build"}),
            (HostDraft{"box", "me", "2222", "Build"}));
  EXPECT_EQ(HostDraft::from(RemoteHost{"box", false, std::nullopt, std::nullopt, std::nullopt}),
            (HostDraft{"box", "", "", ""}));
}

}  // namespace
}  // namespace kirova::models
