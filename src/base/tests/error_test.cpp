#include "base/error.h"

#include <gtest/gtest.h>

namespace kirova::base {
namespace {

Result<int> parse_port(bool ok) {
  if (!ok) return fail("address in use");
  return 8080;
}

Result<int> open_face(bool ok) {
  int port = KIROVA_TRY_CONTEXT(parse_port(ok), "port 8080");
  return port + 1;
}

Result<void> show(bool ok) {
  KIROVA_TRY(with_context(open_face(ok), "face \"clock\""));
  return {};
}

TEST(Error, ChainReadsOutermostContextFirst) {
  auto result = show(false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "face \"clock\": port 8080: address in use");
  EXPECT_EQ(result.error().cause(), "address in use");
  EXPECT_TRUE(show(true));
  EXPECT_EQ(*open_face(true), 8081);
}

TEST(Error, EmptyPartsStillGetTheirSeparator) {
  Error error("cause");
  error.context("").context("face \"\"");
  EXPECT_EQ(error.to_string(), "face \"\": : cause");
}

TEST(Error, TagSurvivesContexts) {
  auto error = Error::tagged("files", "x is a link");
  error.context("face \"x\"");
  ASSERT_TRUE(error.tag());
  EXPECT_EQ(*error.tag(), "files");
  EXPECT_EQ(error.to_string(), "face \"x\": x is a link");
  EXPECT_FALSE(Error("plain").tag());
}

TEST(Error, ErrnoTextIsThePlatformsWords) { EXPECT_EQ(errno_text(ENOENT), "No such file or directory"); }

}  // namespace
}  // namespace kirova::base
