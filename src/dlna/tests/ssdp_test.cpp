// SSDP answers and finding a renderer again by UDN, with a loopback responder standing in for
// the network (the multicast search itself runs only inside the namespace test).
#include "dlna/ssdp.h"

#include "dlna/discover.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "fake_server.h"

namespace kirova::dlna {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeSsdpResponder;
using testing::http_answer;
using testing::Request;

std::string answer(std::string_view location, std::string_view usn = "") {
  std::string text =
      "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n";
  if (!location.empty()) text += fmt::format("LOCATION: {}\r\n", location);
  if (!usn.empty()) text += fmt::format("USN: {}\r\n", usn);
  return text + "\r\n";
}

// A renderer description server for each UDN, all on loopback.
testing::Handler describing(std::string udn, std::string name) {
  return [=](const Request&) {
    return testing::Answer(http_answer(
        200, fmt::format("<root><device><friendlyName>{}</friendlyName><UDN>{}</UDN><serviceList><service>"
                         "<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
                         "<controlURL>/ctl</controlURL></service></serviceList></device></root>",
                         name, udn)));
  };
}

FakeHttpServer renderer(std::string udn, std::string name) { return FakeHttpServer(describing(udn, name)); }

TEST(Ssdp, SearchDatagram) {
  auto datagram = m_search();
  EXPECT_EQ(datagram,
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
            "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n");
  EXPECT_EQ(datagram.size(), 129u);
}

TEST(Ssdp, KeepsEachNewLocationThatNamesItsSender) {
  std::vector<std::string> answers = {
      answer("http://127.0.0.1:1/a.xml", "uuid:a::urn:x"),
      answer(""),                                        // no LOCATION
      answer("http://127.0.0.1:1/a.xml", "uuid:again"),  // seen already
      "HTTP/1.1 200 OK\r\nlocation   :   http://127.0.0.1:2/b.xml  \r\n\r\n",
      answer("http://127.0.0.2:1/elsewhere.xml"),  // not the sender
      answer("http://attacker.example/x.xml"),     // not an IP literal
      answer("http://[::1]:1/v6.xml"),
  };
  for (int i = 0; i < 30; ++i)
    answers.push_back(answer(fmt::format("http://127.0.0.1:{}/flood.xml", 100 + i)));
  // The last answer names the UDN the search stops at, so the test ends on it rather than on a window.
  answers.push_back(answer("http://127.0.0.1:3/last.xml", "uuid:last::x"));
  FakeSsdpResponder responder(answers);
  constexpr std::size_t kMost = 16;
  auto kept = internal::collect(responder.address(), 20min, "uuid:last", kMost, kMost);
  ASSERT_TRUE(kept) << kept.error().to_string();
  ASSERT_EQ(kept->size(), kMost + 1);
  EXPECT_EQ((*kept)[0].location, "http://127.0.0.1:1/a.xml");
  EXPECT_EQ((*kept)[0].usn, "uuid:a::urn:x");
  EXPECT_EQ((*kept)[1].location, "http://127.0.0.1:2/b.xml");
  EXPECT_EQ((*kept)[1].usn, "");
  EXPECT_EQ((*kept)[2].location, "http://127.0.0.1:100/flood.xml");
  EXPECT_EQ(kept->back().location, "http://127.0.0.1:3/last.xml");  // past the full list: it was wanted
  EXPECT_EQ(responder.received(), m_search());
}

TEST(Ssdp, ListensTheWholeWindowWhenNoAnswerStopsIt) {
  FakeSsdpResponder responder({answer("http://127.0.0.1:1/a.xml", "uuid:a::x")});
  const auto start = std::chrono::steady_clock::now();
  auto kept = internal::collect(responder.address(), 300ms, "uuid:else");
  ASSERT_TRUE(kept) << kept.error().to_string();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Read even if the machine was too busy to read it within the window.
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].location, "http://127.0.0.1:1/a.xml");
}

TEST(Ssdp, BadSearchAddressIsAnError) {
  auto kept = internal::collect("tv.local:1900", 100ms, std::nullopt);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().to_string(), "SSDP address \"tv.local:1900\": \"tv.local\" is not an IP address");
}

TEST(FindByUdn, EmptyUdnAsksNobody) {
  FakeSsdpResponder responder({answer("http://127.0.0.1:1/a.xml", "")});
  auto found = find_by_udn("", responder.address(), 20min);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(responder.received(), "");
}

TEST(FindByUdn, TakesTheAnswerNamingTheUdnAndStopsListening) {
  auto other = renderer("uuid:other", "Other");
  auto wanted = renderer("uuid:tv-1", "Kitchen");
  FakeSsdpResponder responder(
      {answer(other.url("/d.xml"), "uuid:other::urn:x"),
       answer(wanted.url("/d.xml"), "uuid:tv-1::urn:schemas-upnp-org:device:MediaRenderer:1"),
       answer(other.url("/late.xml"))});
  // Were it to listen on, it would take the whole window: the bound only tells that from a hang.
  const auto start = std::chrono::steady_clock::now();
  auto found = find_by_udn("uuid:tv-1", responder.address(), 20min);
  ASSERT_TRUE(found) << found.error().to_string();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->friendly_name, "Kitchen");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10min);
  EXPECT_TRUE(other.requests().empty());
}

TEST(FindByUdn, AFloodDoesNotHideTheWantedRenderer) {
  auto wanted = renderer("uuid:tv-1", "Kitchen");
  std::vector<std::string> answers;
  for (int i = 0; i < 40; ++i)
    answers.push_back(answer(fmt::format("http://127.0.0.1:{}/flood.xml", 100 + i), "x"));
  answers.push_back(answer(wanted.url("/d.xml"), "uuid:tv-1"));
  FakeSsdpResponder responder(answers);
  auto found = find_by_udn("uuid:tv-1", responder.address(), 20min);
  ASSERT_TRUE(found) << found.error().to_string();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->friendly_name, "Kitchen");
}

TEST(FindByUdn, ChoosesAmongAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> usns;  // one answer per renderer below, in order
    std::vector<std::string> udns;  // what each renderer's description says
    std::optional<std::string> found;
    std::vector<int> fetched;  // how many fetches each renderer saw
  };
  const Case cases[] = {
      {"USN equal to the UDN", {"uuid:tv"}, {"uuid:tv"}, "r0", {1}},
      {"named one describes another UDN: nothing else is tried",
       {"", "uuid:tv::x"},
       {"uuid:tv", "uuid:else"},
       std::nullopt,
       {0, 1}},
      {"no USN: tried in order", {"", "", "uuid:z::y"}, {"uuid:a", "uuid:tv", "uuid:tv"}, "r1", {1, 1, 0}},
      {"nobody", {"uuid:a", ""}, {"uuid:a", "uuid:b"}, std::nullopt, {0, 1}},
      {"a longer UDN is not a match", {"uuid:tv2::x"}, {"uuid:tv"}, std::nullopt, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<FakeHttpServer>> renderers;
    std::vector<internal::Answer> answers;
    for (std::size_t i = 0; i < c.udns.size(); ++i) {
      renderers.push_back(std::make_unique<FakeHttpServer>(describing(c.udns[i], fmt::format("r{}", i))));
      answers.push_back({renderers.back()->url("/d.xml"), c.usns[i]});
    }
    auto found = internal::choose("uuid:tv", answers);
    EXPECT_EQ(found ? std::optional(found->friendly_name) : std::nullopt, c.found);
    for (std::size_t i = 0; i < renderers.size(); ++i) {
      EXPECT_EQ(renderers[i]->requests().size(), static_cast<std::size_t>(c.fetched[i])) << "renderer " << i;
    }
  }
}

TEST(LocalIp, TheAddressTowardTheDevice) {
  Device device;
  device.ip = *parse_ip("127.0.0.1");
  auto ip = local_ip_for(device);
  ASSERT_TRUE(ip) << ip.error().to_string();
  EXPECT_EQ(ip->to_string(), "127.0.0.1");
}

TEST(Ssdp, OneSendersFloodLeavesRoomForTheOthers) {
  std::vector<std::string> flood;
  for (int i = 0; i < 40; ++i) flood.push_back(answer(fmt::format("http://127.0.0.1:{}/flood.xml", 100 + i)));
  // The second host's last answer stops the search, so the test ends on it rather than on a window.
  FakeSsdpResponder responder(flood, {},
                              {{"127.0.0.2", answer("http://127.0.0.2:1/tv.xml")},
                               {"127.0.0.2", answer("http://127.0.0.2:2/end.xml", "uuid:end")}});
  auto kept = internal::collect(responder.address(), 20min, "uuid:end", kMaxPerSender);
  ASSERT_TRUE(kept) << kept.error().to_string();
  ASSERT_EQ(kept->size(), kMaxPerSender + 2);
  EXPECT_EQ((*kept)[kMaxPerSender].location, "http://127.0.0.2:1/tv.xml");
}

// Forty renderers, each on a host of its own, answer one search, and one answers twice: every one is
// listed, once.
TEST(Discover, FortyRenderersOnOneSearchAreAllListed) {
  std::vector<std::unique_ptr<FakeHttpServer>> tvs;
  std::vector<FakeSsdpResponder::FromHost> answers;
  for (int i = 0; i < 40; ++i) {
    const std::string host = fmt::format("127.0.0.{}", 10 + i);
    tvs.push_back(std::make_unique<FakeHttpServer>(
        describing(fmt::format("uuid:tv-{}", i), fmt::format("TV {}", i)), host));
    answers.emplace_back(host,
                         answer(tvs.back()->url("/d.xml"),
                                fmt::format("uuid:tv-{}::urn:schemas-upnp-org:device:MediaRenderer:1", i)));
  }
  answers.push_back(answers[7]);
  FakeSsdpResponder responder({}, {}, answers);
  // The window is far beyond a busy machine's lag in answering on loopback.
  auto found = internal::discover_at(responder.address(), 5s, 1h);
  ASSERT_TRUE(found) << found.error().to_string();
  std::set<std::string> names;
  for (auto& tv : *found) names.insert(tv.name);
  EXPECT_EQ(found->size(), 40u);
  EXPECT_EQ(names.size(), 40u);
}

// Descriptions that never come (servers that accept and then say nothing) must neither hide the
// television that answers nor stretch the search: every kept fake and the television are asked at once,
// which the servers see while the fakes still stall (one after another, the first would stall the rest
// for the whole fetch limit).
TEST(Discover, SlowFakesNeitherHideTheTelevisionNorStretchTheSearch) {
  auto silent = std::make_unique<FakeHttpServer>([](const Request&) { return testing::silence(); });
  FakeHttpServer tv(describing("uuid:tv-1", "Kitchen"), "127.0.0.2");
  std::vector<std::string> fakes;
  for (int i = 0; i < 40; ++i) fakes.push_back(answer(silent->url(fmt::format("/fake-{}.xml", i))));
  FakeSsdpResponder responder(fakes, {}, {{"127.0.0.2", answer(tv.url("/d.xml"), "uuid:tv-1::urn:x")}});

  // The window is far beyond a busy machine's lag in answering on loopback; the fetch limit far beyond
  // the test, so that only the fetches running together can end it.
  auto found =
      std::async(std::launch::async, [&] { return internal::discover_at(responder.address(), 3s, 1h); });
  bool together = false;
  for (int i = 0; i < 12000 && !together; ++i) {
    together = silent->requests().size() == kMaxPerSender && tv.requests().size() == 1;
    if (!together) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(together) << silent->requests().size() << " fakes and " << tv.requests().size()
                        << " television asked";
  silent.reset();  // the stalled fetches fail at once
  auto tvs = found.get();
  ASSERT_TRUE(tvs) << tvs.error().to_string();
  EXPECT_EQ(*tvs, (std::vector<Tv>{{"Kitchen", "127.0.0.2", tv.url("/d.xml"), "uuid:tv-1"}}));
}

TEST(Discover, FetchesRunTogetherAndKeepTheAnswersOrder) {
  FakeHttpServer silent([](const Request&) { return testing::silence(); });
  FakeHttpServer first(describing("uuid:a", "First"));
  FakeHttpServer second(describing("uuid:b", "Second"), "127.0.0.2");
  // The stalled fetches hold two of the three workers for the whole limit; the third reads the
  // others meanwhile.
  const std::vector<std::string> locations = {silent.url("/1.xml"), silent.url("/2.xml"), first.url("/d.xml"),
                                              second.url("/d.xml")};
  auto tvs = internal::fetch_all(locations, 8s, 3);
  EXPECT_EQ(tvs, (std::vector<Tv>{{"First", "127.0.0.1", first.url("/d.xml"), "uuid:a"},
                                  {"Second", "127.0.0.2", second.url("/d.xml"), "uuid:b"}}));
  EXPECT_TRUE(internal::fetch_all({}, 8s, 3).empty());
}

// A renderer turned down is said once, by name and description URL, until its answer changes; one that
// is read again and then turned down once more is said again.
TEST(Discover, SaysEachTurnedDownRendererOncePerAnswer) {
  std::atomic<int> answer_kind = 0;
  FakeHttpServer server([&](const Request&) {
    switch (answer_kind.load()) {
      case 0:
        return testing::Answer(http_answer(200, "<root><friendlyName>Speaker</friendlyName></root>"));
      case 1:
        return testing::Answer(http_answer(404, "<html>Not Found</html>"));
      default:
        return describing("uuid:s", "Speaker")(Request{});
    }
  });
  // How many were read, and what the log said meanwhile.
  const auto fetched = [](const std::string& location) {
    ::testing::internal::CaptureStderr();
    auto tvs = internal::fetch_all({location}, 8s, 2);
    return std::pair(tvs.size(), ::testing::internal::GetCapturedStderr());
  };
  const std::string url = server.url("/d.xml");
  const auto searched = [&] { return fetched(url); };
  const std::string no_service = "[dlna] Speaker at " + url + ": Speaker has no AVTransport service\n";
  EXPECT_EQ(searched(), std::pair(std::size_t{0}, no_service));
  EXPECT_EQ(searched(), std::pair(std::size_t{0}, std::string()));
  answer_kind = 1;
  EXPECT_EQ(searched(), std::pair(std::size_t{0}, "[dlna] TV at 127.0.0.1 at " + url +
                                                      ": TV at 127.0.0.1 has no AVTransport service\n"));
  answer_kind = 2;
  EXPECT_EQ(searched(), std::pair(std::size_t{1}, std::string()));
  answer_kind = 0;
  EXPECT_EQ(searched(), std::pair(std::size_t{0}, no_service));

  // Nothing read at all: the error is the client's, the name unknown.
  FakeHttpServer closes([](const Request&) { return testing::Answer(""); });
  auto [found, said] = fetched(closes.url("/x.xml"));
  EXPECT_EQ(found, 0u);
  EXPECT_TRUE(
      said.starts_with("[dlna] a device at " + closes.url("/x.xml") + ": GET " + closes.url("/x.xml") + ": "))
      << said;
}

}  // namespace
}  // namespace kirova::dlna
