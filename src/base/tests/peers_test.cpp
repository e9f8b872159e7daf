// A missing test peer: a skip outside CI, a failure with CI=true, with the reason kept either way.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "base/testing/peers.h"

namespace kirova::test_peers {
namespace {

void peer_missing() { KIROVA_PEER_MISSING() << "frobnicate is not installed"; }

struct Result {
  ::testing::TestPartResult::Type type;
  std::string message;
};

// What the call reports with CI set to `ci` (nullptr: unset), CI's own value restored after it.
std::vector<Result> results_with_ci(const char* ci) {
  const char* before = std::getenv("CI");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  if (ci) {
    ::setenv("CI", ci, 1);
  } else {
    ::unsetenv("CI");
  }
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    peer_missing();
  }
  if (kept) {
    ::setenv("CI", kept->c_str(), 1);
  } else {
    ::unsetenv("CI");
  }
  std::vector<Result> out;
  for (int i = 0; i < results.size(); ++i) {
    out.push_back({results.GetTestPartResult(i).type(), results.GetTestPartResult(i).message()});
  }
  return out;
}

TEST(PeerMissing, SkipsOutsideCiAndFailsInIt) {
  const struct {
    const char* ci;
    ::testing::TestPartResult::Type type;
  } cases[] = {
      {nullptr, ::testing::TestPartResult::kSkip},
      {"false", ::testing::TestPartResult::kSkip},
      {"", ::testing::TestPartResult::kSkip},
      {"true", ::testing::TestPartResult::kFatalFailure},
  };
  for (const auto& c : cases) {
    const std::vector<Result> results = results_with_ci(c.ci);
    ASSERT_EQ(results.size(), 1u) << (c.ci ? c.ci : "unset");
    EXPECT_EQ(results[0].type, c.type) << (c.ci ? c.ci : "unset");
    EXPECT_THAT(results[0].message, ::testing::HasSubstr("frobnicate is not installed"));
  }
}

}  // namespace
}  // namespace kirova::test_peers
