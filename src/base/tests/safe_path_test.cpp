// The face-path rule against paths that try to leave the face or hide characters.
#include "base/safe_path.h"

#include <string>

#include <gtest/gtest.h>

namespace kirova::base {
namespace {

TEST(SafePath, AcceptsPlainRelativePaths) {
  for (std::string_view path : {"main.html", "assets/rain.svg", "a/b/c/d.png", "caf\xc3\xa9.html", "x.y.z"}) {
    EXPECT_TRUE(is_safe_path(path)) << path;
  }
}

TEST(SafePath, RefusesPathsThatLeaveOrHide) {
  const std::string with_nul = std::string("assets/a") + '\0' + ".png";
  for (std::string_view path : {"", "/etc/passwd", "assets/", "assets//a.png", "..", "assets/../../x.png",
                                "./main.html", ".hidden", "assets/.git", "a\\b.png", "tab\there", "del\x7f",
                                "c1\xc2\x85.png", "\xc0\xaf.png", "bad\xff", "cut\xe2\x82"}) {
    EXPECT_FALSE(is_safe_path(path)) << path;
  }
  EXPECT_FALSE(is_safe_path(with_nul));
}

}  // namespace
}  // namespace kirova::base
