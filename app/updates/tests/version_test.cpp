// Versions: numeric order part by part (so 1.10 follows 1.9), missing parts as 0, and only dotted numbers
// accepted, since a version names a folder.
#include <gtest/gtest.h>

#include "updates/version.h"

namespace kirova::app {
namespace {

TEST(Version, ComparesPartsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // -1: a < b
  };
  const Case cases[] = {
      {"1.9", "1.10", -1},    {"1.10.0", "1.9.9", 1}, {"1.0", "1.0.0", 0}, {"2", "1.99.99", 1},
      {"0.9.0", "1.0.0", -1}, {"1.2.3", "1.2.3", 0},  {"1.02", "1.2", 0},  {"10.0", "9.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = Version::parse(c.a);
    const auto b = Version::parse(c.b);
    ASSERT_TRUE(a && b);
    const auto order = *a <=> *b;
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
  }
}

TEST(Version, AcceptsOnlyDottedNumbers) {
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2a", "v1.2", "1.2-beta", "../1", "1/2", " 1.2",
                          "1234567890", "1.-2"}) {
    EXPECT_FALSE(Version::parse(bad)) << bad;
  }
  for (const char* good : {"1", "0.0.1", "123456789.1", "2026.12.15"})
    EXPECT_TRUE(Version::parse(good)) << good;
}

}  // namespace
}  // namespace kirova::app
