// Quoting a peer's text in log and error lines: escaped so it can't break a line, cut so it
// can't flood one.
#include "base/log.h"

#include <gtest/gtest.h>

namespace kirova::base {
namespace {

TEST(PeerText, ShortTextIsOnlyEscaped) {
  EXPECT_EQ(peer_text("gzip"), "gzip");
  EXPECT_EQ(peer_text("a\r\nb\\"), "a\\x0d\\x0ab\\x5c");
  EXPECT_EQ(peer_text(std::string(kPeerTextBytes, 'x')), std::string(kPeerTextBytes, 'x'));
}

TEST(PeerText, LongTextIsCutAtACharacterAndMarked) {
  EXPECT_EQ(peer_text(std::string(65536, 'z')), std::string(kPeerTextBytes, 'z') + "\u2026");
  // "é" is two bytes: a cut inside it keeps the whole character out.
  EXPECT_EQ(peer_text("abc\xC3\xA9", 4), "abc\u2026");
  EXPECT_EQ(peer_text("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9\u2026");
  // Escapes come after the cut, so a line of controls still stays short: at most four bytes each.
  EXPECT_EQ(peer_text(std::string(1000, '\x1b'), 8).size(), 8 * 4 + std::string("\u2026").size());
}

}  // namespace
}  // namespace kirova::base
