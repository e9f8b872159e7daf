// A test whose real peer (sshd, gmediarender, gnome-keyring, node, nc, ffmpeg, python3, chromium …) is
// missing or won't start ends as a skip on a developer's machine, and as a failure in CI (CI=true), where
// scripts/deps installs every peer: a broken install must not turn real proof into silence.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kirova::test_peers {

// Whether a missing peer fails the test: CI sets CI=true.
inline bool required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace kirova::test_peers

// Ends the test, as GTEST_SKIP() does, with the reason streamed after it:
//   if (!have_tool("ffmpeg")) KIROVA_PEER_MISSING() << "ffmpeg is not installed";
#define KIROVA_PEER_MISSING()                                                                         \
  return ::testing::internal::AssertHelper(                                                           \
             ::kirova::test_peers::required() ? ::testing::TestPartResult::kFatalFailure              \
                                              : ::testing::TestPartResult::kSkip,                     \
             __FILE__, __LINE__,                                                                      \
             ::kirova::test_peers::required() ? "a test peer is missing, and CI=true needs every one" \
                                              : "") = ::testing::Message()
