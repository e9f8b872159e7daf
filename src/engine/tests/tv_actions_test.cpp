// The engine thread's actions on the television, against the loopback renderer: what each sends, what
// it answers and what it leaves in the cast status.
#include "engine/tv_actions.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dlna/tests/fake_server.h"
#include "fake_renderer.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using recovery::OurStream;
using recovery::RecastOutcome;
using testing::FakeRenderer;

TEST(IsOurStream, ComparesOnlyThePortAndPath) {
  struct Case {
    std::uint16_t port;
    const char* uri;
    OurStream expected;
  };
  const Case cases[] = {
      {49152, "http://192.0.2.2:49152/live.ts", OurStream::Yes},
      {49152, "http://192.0.2.2:49152/live.ts?x=1", OurStream::Yes},
      {49152, "http://192.0.2.2:49152/live.ts#top", OurStream::Yes},
      {49152, "http://192.0.2.2:49152/live.ts/", OurStream::Yes},
      {49152, "  http://my-mac.local:49152/live.ts//?a=b \n", OurStream::Yes},
      {49152, "http://[fe80::1]:49152/live.ts", OurStream::Yes},
      {49153, "http://192.0.2.2:49152/live.ts", OurStream::No},
      {49152, "http://192.0.2.2:149152/live.ts", OurStream::No},  // only the tail is compared
      {49152, "http://192.0.2.2:49152/other.ts", OurStream::No},
      {49152, "http://192.0.2.2:49152/live.ts.bak", OurStream::No},
      {49152, "", OurStream::CannotTell},
      {49152, " \t\n", OurStream::CannotTell},
  };
  for (const auto& c : cases) EXPECT_EQ(is_our_stream(c.port, c.uri), c.expected) << c.uri << " " << c.port;
  EXPECT_EQ(stream_url_for(*dlna::parse_ip("192.0.2.2"), 8080), "http://192.0.2.2:8080/live.ts");
  EXPECT_EQ(stream_url_for(*dlna::parse_ip("fe80::1"), 8080), "http://[fe80::1]:8080/live.ts");
}

class TvActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { link_ = link_to(renderer_); }

  TvLink link_to(FakeRenderer& renderer) {
    auto device = dlna::Device::fetch(renderer.description_url(), 2s);
    EXPECT_TRUE(device) << device.error().to_string();
    auto shared = std::make_shared<const dlna::Device>(std::move(*device));
    return TvLink{
        .ssdp_addr = "127.0.0.1:9",  // no test searches unless it sets up a responder
        .refind_time = 300ms,
        .device_cell = std::make_shared<DeviceCell>(shared),
        .target = std::make_shared<StreamTarget>([](std::uint64_t) {}, *IpAddress::parse("127.0.0.1")),
        .status = std::make_shared<LiveStatus>(CastStatus{}),
        .stop = stop_,
        .port = 49152,
    };
  }

  CastStatus status() const { return link_.status->copy(); }

  // A responder that hears the search and answers nothing.
  dlna::testing::FakeSsdpResponder& listen_for_search() {
    ssdp_ = std::make_unique<dlna::testing::FakeSsdpResponder>(std::vector<std::string>{});
    link_.ssdp_addr = ssdp_->address();
    return *ssdp_;
  }

  // Ends a responder that heard nothing, which would otherwise wait for its datagram.
  void release_responder() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto target = dlna::parse_host_port(ssdp_->address());
    ASSERT_TRUE(target);
    auto address = dlna::socket_address(target->ip, target->port);
    ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&address),
             dlna::socket_address_size(target->ip));
    ::close(fd);
  }

  FakeRenderer renderer_;
  std::unique_ptr<dlna::testing::FakeSsdpResponder> ssdp_;
  std::shared_ptr<StopFlag> stop_ = std::make_shared<StopFlag>(false);
  TvLink link_;
};

TEST_F(TvActionsTest, PollReadsTheStateAndAsksForTheUriOnlyWhenTold) {
  renderer_.set_playing("PLAYING", "http://127.0.0.1:49152/live.ts");
  auto answer = poll_tv(link_, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->state, "PLAYING");
  EXPECT_EQ(answer->ours, OurStream::CannotTell);
  EXPECT_EQ(renderer_.actions(), std::vector<std::string>{"GetTransportInfo"});

  answer = poll_tv(link_, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->ours, OurStream::Yes);
  renderer_.set_playing("PLAYING", "http://127.0.0.1:1/holiday.mp4");
  EXPECT_EQ(poll_tv(link_, true)->ours, OurStream::No);
  renderer_.set_playing("STOPPED", "http://127.0.0.1:1/holiday.mp4");
  EXPECT_EQ(poll_tv(link_, true)->ours, OurStream::CannotTell);
  EXPECT_EQ(status().tv_state, "STOPPED");
}

TEST_F(TvActionsTest, AnUnansweredPollIsRecordedAndClearedByTheNext) {
  renderer_.set_down(true);
  EXPECT_FALSE(poll_tv(link_, true));
  auto failed = status();
  EXPECT_EQ(failed.tv_error, "tv: GetTransportInfo failed: HTTP 503");
  EXPECT_EQ(failed.last_error, failed.tv_error);
  EXPECT_EQ(failed.tv_state, "");

  renderer_.set_down(false);
  EXPECT_TRUE(poll_tv(link_, true));
  EXPECT_EQ(status().tv_error, std::nullopt);
  EXPECT_EQ(status().tv_state, "NO_MEDIA_PRESENT");
}

TEST_F(TvActionsTest, RecastGivesTheStreamAndPlays) {
  auto outcome = recast(link_);
  EXPECT_EQ(outcome.kind, RecastOutcome::Kind::Done);
  EXPECT_EQ(renderer_.actions(), (std::vector<std::string>{"GetTransportInfo", "SetAVTransportURI", "Play"}));
  EXPECT_EQ(renderer_.uri(), "http://127.0.0.1:49152/live.ts");
  EXPECT_EQ(status().stream_url, "http://127.0.0.1:49152/live.ts");
  EXPECT_EQ(status().tv_name, "Fake TV");

  // Playing this cast already: nothing is sent.
  EXPECT_EQ(recast(link_).kind, RecastOutcome::Kind::Done);
  EXPECT_EQ(renderer_.actions().size(), 5u);
  EXPECT_EQ(renderer_.actions().back(), "GetMediaInfo");
}

// The shortcut holds only for the stream at our address now: a set still playing our port at an address
// of ours that is gone is given the stream again, and one whose stream is known dead (afresh) is told
// Stop first, whatever it says it plays.
TEST_F(TvActionsTest, RecastGivesTheStreamAgainWhereTheOneHeldIsDead) {
  renderer_.set_playing("PLAYING", "http://192.0.2.9:49152/live.ts");
  EXPECT_EQ(recast(link_).kind, RecastOutcome::Kind::Done);
  EXPECT_EQ(renderer_.uri(), "http://127.0.0.1:49152/live.ts");
  EXPECT_EQ(renderer_.actions().back(), "Play");

  const auto before = renderer_.actions().size();
  EXPECT_EQ(recast(link_, true).kind, RecastOutcome::Kind::Done);
  const auto actions = renderer_.actions();
  EXPECT_EQ(std::vector<std::string>(actions.begin() + static_cast<std::ptrdiff_t>(before), actions.end()),
            (std::vector<std::string>{"Stop", "SetAVTransportURI", "Play"}));
}

TEST_F(TvActionsTest, RefusalsOfPlay) {
  renderer_.refuse("Play", "701");
  EXPECT_EQ(recast(link_).kind, RecastOutcome::Kind::Done);
  EXPECT_EQ(status().tv_error, std::nullopt);

  renderer_.refuse("Play", "714");
  auto refused = recast(link_);
  EXPECT_EQ(refused.kind, RecastOutcome::Kind::Rejected);
  EXPECT_FALSE(refused.words.empty());
  EXPECT_EQ(status().tv_error, "tv: Play failed: UPnP 714 Refused by test");
  EXPECT_EQ(status().tv_state, "");  // a refusal leaves the state as it was
}

TEST_F(TvActionsTest, ATelevisionGoneAndNotFoundAgainIsUnreachable) {
  auto& ssdp = listen_for_search();
  link_.status->lock()->tv_state = "PLAYING";
  renderer_.set_down(true);
  auto outcome = recast(link_);
  EXPECT_EQ(outcome.kind, RecastOutcome::Kind::Unreachable);
  EXPECT_EQ(status().tv_error, "tv: Fake TV isn't on the network");
  EXPECT_EQ(status().tv_state, "");
  EXPECT_NE(ssdp.received().find("M-SEARCH"), std::string::npos);
}

TEST_F(TvActionsTest, AnotherDeviceAtTheAddressIsNotOurs) {
  listen_for_search();
  FakeRenderer other({.name = "Other TV", .udn = "uuid:other"});
  auto old = link_.device();
  auto moved = std::make_shared<dlna::Device>(*old);
  moved->description_url = other.description_url();
  link_.device_cell->put(moved);
  EXPECT_EQ(recast(link_).kind, RecastOutcome::Kind::Unreachable);
  EXPECT_TRUE(other.actions().empty());
}

TEST_F(TvActionsTest, AStoppingCastSendsNothingNew) {
  auto& ssdp = listen_for_search();
  stop_->store(true);
  renderer_.set_down(true);
  EXPECT_EQ(recast(link_).kind, RecastOutcome::Kind::Unreachable);
  EXPECT_EQ(status().tv_error, "tv: Fake TV isn't on the network");
  EXPECT_EQ(ssdp.received(), "");  // no search
  release_responder();
  renderer_.set_down(false);
  EXPECT_EQ(recast(link_).kind, RecastOutcome::Kind::Unreachable);
  EXPECT_TRUE(renderer_.actions().empty());
}

TEST_F(TvActionsTest, StopForTheSchedule) {
  stop_tv_for_schedule(link_);
  EXPECT_EQ(renderer_.actions(), std::vector<std::string>{"Stop"});
  EXPECT_EQ(status().tv_state, "STOPPED");
  EXPECT_EQ(status().tv_error, std::nullopt);

  renderer_.set_down(true);
  stop_tv_for_schedule(link_);
  EXPECT_EQ(status().tv_error, "tv: Stop failed: HTTP 503");
  EXPECT_EQ(status().tv_state, "");
}

}  // namespace
}  // namespace kirova::engine
