// The shared string writer: each short escape, the other control characters, and DEL by style.
#include "base/quoted.h"

#include <gtest/gtest.h>

namespace kirova::base {
namespace {

TEST(Quoted, EscapesWhatJsonAndTomlBasicStringsShare) {
  const std::string text =
      std::string("a\"\\\b\t\n\f\r\x01\x1B", 10) + std::string(1, '\0') + "\x7F/\xC3\xA9";
  const std::string shared = "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001B\\u0000";
  EXPECT_EQ(quoted(text, QuoteStyle::json), shared + "\x7F/\xC3\xA9\"");
  EXPECT_EQ(quoted(text, QuoteStyle::toml), shared + "\\u007F/\xC3\xA9\"");
  std::string out = "x";
  append_quoted(out, "", QuoteStyle::toml);
  EXPECT_EQ(out, "x\"\"");
}

}  // namespace
}  // namespace kirova::base
