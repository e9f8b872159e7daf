// Renderers announcing themselves: which NOTIFY datagrams count, and a real gmediarender and rygel
// heard as they come up in a network namespace of the test's own, our listener in a second one.
#include "dlna/announce.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/testing/peers.h"
#include "netns.h"
#include "renderer_peer.h"

namespace kirova::dlna {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks which multicast announcements count as a renderer's own, first on hand-written datagrams
// and then on live ones. The table test passes each text along with a sender address built by
// from(), because the decision depends on both. The live test uses two network namespaces: the
// listener opens in ours, only then is the renderer started, and the URL heard is compared with
// the one the renderer peer reports. It needs root and skips itself where namespaces cannot be
// made.
sockaddr_storage from(const char* ip) {
  sockaddr_storage address{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  v4->sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &v4->sin_addr);
  return address;
}

TEST(Announcements, OnlyARendererSayingItIsAliveAtItsOwnAddressCounts) {
  // The three arguments fill four gaps, since nt also ends the USN.
  const auto notify = [](std::string_view nts, std::string_view nt, std::string_view location) {
    return fmt::format(
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
        "LOCATION: {}\r\nNT: {}\r\nNTS: {}\r\nUSN: uuid:x::{}\r\n\r\n",
        location, nt, nts, nt);
  };
  const std::string here = "http://192.0.2.1:49494/description.xml";
  const std::string v1 = "urn:schemas-upnp-org:device:MediaRenderer:1";
  const std::string v2 = "urn:schemas-upnp-org:device:MediaRenderer:2";
  // An empty heard means the datagram is ignored; otherwise the LOCATION comes back unchanged.
  const struct {
    std::string datagram;
    std::optional<std::string> heard;
  } cases[] = {
      {notify("ssdp:alive", v1, here), here},
      {notify("ssdp:alive", v2, here), here},  // a later version is still a renderer
      {notify("SSDP:ALIVE", v1, here), here},
      {notify("ssdp:byebye", v1, here), std::nullopt},
      {notify("ssdp:alive", "upnp:rootdevice", here), std::nullopt},
      {notify("ssdp:alive", "urn:schemas-upnp-org:device:MediaServer:1", here), std::nullopt},
      {notify("ssdp:alive", v1, "http://198.51.100.7/description.xml"), std::nullopt},  // someone else's host
      {notify("ssdp:alive", v1, "http://tv.local/description.xml"), std::nullopt},
      // A search and an answer to one are not announcements.
      {"M-SEARCH * HTTP/1.1\r\nNT: " + v1 + "\r\nNTS: ssdp:alive\r\nLOCATION: " + here + "\r\n\r\n",
       std::nullopt},
      {"HTTP/1.1 200 OK\r\nST: " + v1 + "\r\nLOCATION: " + here + "\r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(internal::announced_renderer(c.datagram, from("192.0.2.1")), c.heard) << c.datagram;
}

TEST(Announcements, ABadGroupIsAnError) {
  auto listener = AnnouncementListener::open("nowhere");
  ASSERT_FALSE(listener);
  // Only the start is compared, so the reason after the quoted address is free to vary.
  EXPECT_TRUE(listener.error().to_string().starts_with("SSDP address \"nowhere\""))
      << listener.error().to_string();
}

class AnnouncedTest : public ::testing::TestWithParam<testing::RendererKind> {};

TEST_P(AnnouncedTest, ARendererComingUpIsHeardWithoutASearch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  std::string why;
  auto pair = testing::NetnsPair::make(&why);
  if (!pair) GTEST_SKIP() << "cannot make network namespaces: " << why;
  char folder[] = "/tmp/kirova-announce-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // Declared before the renderer, so it is destroyed after it: the folder goes only once the
  // renderer object that was given it is gone.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{folder};
  testing::RendererPeer renderer(GetParam(), *pair, folder, "Announcing TV", "uuid:5e1f0a22-kirova-announce");

  // Filled inside run_in and checked outside, as a failed ASSERT in the lambda would leave only
  // the lambda.
  std::vector<std::string> heard;
  std::string failure;
  ASSERT_TRUE(testing::NetnsPair::run_in(pair->our_ns, [&] {
    auto listener = AnnouncementListener::open();
    if (!listener) {
      failure = listener.error().to_string();
      return;
    }
    // Listening before it starts: what comes is the renderer's own announcement, not an answer.
    renderer.start();
    auto got = listener->wait(60s);
    if (!got)
      failure = got.error().to_string();
    else
      heard = *got;
  }));
  ASSERT_EQ(failure, "");
  // Asked before the URLs are compared, so a program that did not come up is reported as a missing
  // peer and not as a wrong announcement.
  if (!renderer.answers(60s))
    KIROVA_PEER_MISSING() << testing::program_of(GetParam()) << " did not come up: " << renderer.log();
  EXPECT_EQ(heard, std::vector<std::string>{renderer.description_url()}) << renderer.log();
}

// GoogleTest takes only letters, digits and underscores in these names, so program_of must return
// nothing else.
INSTANTIATE_TEST_SUITE_P(Renderers, AnnouncedTest,
                         ::testing::Values(testing::RendererKind::gmediarender, testing::RendererKind::rygel),
                         [](const auto& info) { return std::string(testing::program_of(info.param)); });

}  // namespace
}  // namespace kirova::dlna
