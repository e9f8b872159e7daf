// The stream server over real loopback sockets: routes and their bytes, the allow rule, counting the
// television's streams, the tick schedule, stopping, and the bounds on clients.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "stream/responses.h"
#include "stream/tests/server_fixture.h"
#include "ts/constants.h"
#include "ts/tests/reader.h"

namespace kirova::stream {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::eventually;
using testing::ServerTest;
using Clock = std::chrono::steady_clock;

std::string jpeg_text() {
  auto bytes = testing::fixture_jpeg();
  return std::string(bytes.begin(), bytes.end());
}

// Stands in for the stream's sleep: notes the instant each tick is due and holds the connection there
// until the test lets that wait go (or a generous limit passes).
class TickGate {
 public:
  void wait(Clock::time_point due) {
    std::unique_lock lock(mutex_);
    due_.push_back(due);
    const std::size_t mine = due_.size();
    changed_.notify_all();
    changed_.wait_for(lock, 30s, [&] { return open_ || released_ >= mine; });
  }
  // Whether `count` waits have begun within a generous limit.
  bool waits_reach(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return due_.size() >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<Clock::time_point> due() {
    std::lock_guard lock(mutex_);
    return due_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> due_;
  std::size_t released_ = 0;
  bool open_ = false;
};

stream::TickWait holding(const std::shared_ptr<TickGate>& gate) {
  return [gate](Clock::time_point due) { gate->wait(due); };
}

// Lets every held wait go when a test ends, however it ends, so its connection thread can finish.
struct OpensOnExit {
  std::shared_ptr<TickGate> gate;
  ~OpensOnExit() { gate->open(); }
};

// Video units begun in whole packets of `stream`: the PES start on the video PID.
std::size_t video_units(std::string_view stream) {
  std::size_t units = 0;
  for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
    units += stream[at + 1] == '\x41' && stream[at + 2] == '\x00';
  }
  return units;
}

std::string frame_head() {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(jpeg_text().size()) + "\r\nConnection: close\r\n\r\n";
}

TEST_F(ServerTest, RoutesAnswerByteForByte) {
  start();
  struct Case {
    const char* name;
    std::string request;
    std::string response;
  };
  const Case cases[] = {
      {"frame", "GET /frame.jpg HTTP/1.1\r\nHost: tv\r\n\r\n", frame_head() + jpeg_text()},
      {"frame with a query", "GET /frame.jpg?t=5 HTTP/1.1\r\n\r\n", frame_head() + jpeg_text()},
      {"frame head only", "HEAD /frame.jpg HTTP/1.1\r\n\r\n", frame_head()},
      {"frame by another method", "POST /frame.jpg HTTP/1.1\r\n\r\n", frame_head()},
      {"live head only", "HEAD /live.ts HTTP/1.1\r\n\r\n", std::string(LIVE_HEAD)},
      {"root", "GET / HTTP/1.1\r\n\r\n", std::string(NOT_FOUND)},
      {"routes keep their case", "GET /LIVE.TS HTTP/1.1\r\n\r\n", std::string(NOT_FOUND)},
      {"no trailing slash", "GET /live.ts/ HTTP/1.1\r\n\r\n", std::string(NOT_FOUND)},
      {"closed after the request line", "GET /nothing HTTP/1.1\r\n", std::string(NOT_FOUND)},
      {"nothing sent", "", std::string(NOT_FOUND)},
  };
  for (const auto& c : cases) EXPECT_EQ(exchange(c.request), c.response) << c.name;
  // HEAD of the stream from the television is not a stream: nothing counted.
  EXPECT_EQ(exchange("HEAD /live.ts HTTP/1.1\r\n\r\n", "127.0.0.3"), LIVE_HEAD);
  EXPECT_TRUE(counts().empty());
  EXPECT_TRUE(eventually([&] { return log_.text().find("[http] 127.0.0.1  \n") != std::string::npos; }));
  EXPECT_NE(log_.text().find("[http] 127.0.0.1 GET /frame.jpg?t=5\n"), std::string::npos);
}

TEST_F(ServerTest, LiveStreamStartsWithTablesAndAKeyPicture) {
  start();
  auto c = client();
  c->send("GET /live.ts?x=1 HTTP/1.1\r\n");  // and nothing more: the head ends with the stream
  c->end_writing();
  const std::string got = c->read_at_least(LIVE_HEAD.size() + 188 * 4);
  ASSERT_GE(got.size(), LIVE_HEAD.size() + 188 * 4);
  EXPECT_EQ(got.substr(0, LIVE_HEAD.size()), LIVE_HEAD);
  const std::string_view stream = std::string_view(got).substr(LIVE_HEAD.size());
  EXPECT_EQ(stream.substr(0, 6), std::string_view("\x47\x40\x00\x30\xA6\x00", 6));    // the first PAT packet
  EXPECT_EQ(stream.substr(188, 6), std::string_view("\x47\x50\x00\x30\x9C\x00", 6));  // the first PMT packet
  EXPECT_EQ(stream.substr(376, 6), std::string_view("\x47\x41\x00\x30\x07\x50", 6));  // video with PCR, key
  EXPECT_NE(log_.text().find("[http] 127.0.0.1 GET /live.ts?x=1\n"), std::string::npos);
  c->close();
  // The next write fails and the stream ends as a normal disconnect.
  EXPECT_TRUE(eventually(
      [&] { return log_.text().find("[http] 127.0.0.1 disconnected after 0.0 MB\n") != std::string::npos; }));
  EXPECT_TRUE(counts().empty());  // loopback streams are served, not counted
}

TEST_F(ServerTest, TicksFollowTheScheduleAndStopEndsTheStream) {
  auto gate = std::make_shared<TickGate>();
  const OpensOnExit opens{gate};
  ServerOptions options;
  options.connection.tick_wait = holding(gate);
  start("127.0.0.3", options);
  auto c = client();
  const auto asked = Clock::now();
  c->send("GET /live.ts HTTP/1.1\r\n\r\n");
  std::string got = c->read_at_least(LIVE_HEAD.size());
  ASSERT_GE(got.size(), LIVE_HEAD.size());
  got.erase(0, LIVE_HEAD.size());
  // Reads until `count` video units have begun; false when the stream ends or goes quiet first.
  auto read_units = [&](std::size_t count) {
    while (video_units(got) < count) {
      char buffer[65536];
      const ssize_t n = ::recv(c->fd(), buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  // The first tick goes out before any wait was let go; each later one only once its wait is.
  ASSERT_TRUE(read_units(1));
  const auto first_arrived = Clock::now();
  for (std::size_t n = 1; n < 4; ++n) {
    ASSERT_TRUE(gate->waits_reach(n)) << n;
    EXPECT_EQ(video_units(got), n);
    gate->release();
    ASSERT_TRUE(read_units(n + 1)) << n;
  }
  ASSERT_TRUE(gate->waits_reach(4));
  // An absolute schedule: each tick is due one interval after the one before, however long the test held
  // the waits; the first one interval after the stream began.
  const auto due = gate->due();
  for (std::size_t n = 1; n < due.size(); ++n) EXPECT_EQ(due[n] - due[0], static_cast<int>(n) * 500ms) << n;
  EXPECT_GE(due[0], asked + 500ms);
  EXPECT_LE(due[0], first_arrived + 500ms);

  // Stop: the stream ends after at most one more tick, and the acceptor ends too.
  stop();
  gate->release();
  gate->release();  // room for the one more tick allowed
  got += c->read_all();
  char byte;
  EXPECT_EQ(::recv(c->fd(), &byte, 1, MSG_DONTWAIT), 0);  // closed by the server, not a quiet read
  EXPECT_LE(video_units(got), 5u);
  EXPECT_LE(gate->due().size(), 5u);
  EXPECT_TRUE(eventually(
      [&] { return log_.text().find("[http] 127.0.0.1 disconnected after 0.0 MB\n") != std::string::npos; }));
}

TEST_F(ServerTest, TelevisionStreamsAreCountedAndUncounted) {
  start("127.0.0.3");
  auto first = client("127.0.0.3");
  first->send("GET /live.ts HTTP/1.1\r\n\r\n");
  ASSERT_FALSE(first->read_at_least(LIVE_HEAD.size()).empty());
  auto second = client("127.0.0.3");
  second->send("GET /live.ts HTTP/1.1\r\n\r\n");
  ASSERT_FALSE(second->read_at_least(LIVE_HEAD.size()).empty());
  auto other = client("127.0.0.2");  // loopback, not the television: served, not counted
  other->send("GET /live.ts HTTP/1.1\r\n\r\n");
  ASSERT_FALSE(other->read_at_least(LIVE_HEAD.size()).empty());
  EXPECT_TRUE(eventually([&] { return counts().size() == 2; }));
  EXPECT_EQ(counts(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(target_->streams(), 2u);

  // The guard uncounts even when the television's address has moved meanwhile.
  target_->set_tv_addr(*engine::IpAddress::parse("127.0.0.9"));
  first->close();
  EXPECT_TRUE(eventually([&] { return counts().size() == 3; }));
  second->close();
  other->close();
  EXPECT_TRUE(eventually([&] { return counts().size() == 4; }));
  EXPECT_EQ(counts(), (std::vector<std::uint64_t>{1, 2, 1, 0}));
}

TEST(MayConnect, TheTelevisionOrLoopbackOnly) {
  auto ip = [](const char* text) { return *engine::IpAddress::parse(text); };
  struct Case {
    const char* peer;
    const char* tv;
    bool allowed;
  };
  const Case cases[] = {
      {"10.0.0.5", "10.0.0.5", true},
      {"10.0.0.6", "10.0.0.5", false},
      {"127.0.0.1", "10.0.0.5", true},
      {"127.0.0.2", "10.0.0.5", true},
      {"::1", "10.0.0.5", true},
      {"::ffff:127.0.0.1", "10.0.0.5", false},
      {"::ffff:10.0.0.5", "10.0.0.5", false},
      {"fe80::5", "fe80::5", true},
      {"fe80::6", "fe80::5", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_connect(ip(c.peer), ip(c.tv)), c.allowed) << c.peer << " / " << c.tv;
}

TEST_F(ServerTest, OtherPeersGetForbiddenBeforeTheyAsk) {
  // On a dual-stack listener an IPv4 peer shows as an IPv4-mapped IPv6 address: neither loopback nor
  // the television's IPv4 address.
  start("127.0.0.3", {}, true);
  auto c = client("127.0.0.2");
  ASSERT_TRUE(c->connected());
  EXPECT_EQ(c->read_all(), FORBIDDEN);  // sent nothing, answered at once
  auto tv = client("127.0.0.3");
  EXPECT_EQ(tv->read_all(), FORBIDDEN);
  // The television's address written in that family is let in, and counted.
  target_->set_tv_addr(*engine::IpAddress::parse("::ffff:127.0.0.3"));
  auto mapped = client("127.0.0.3");
  mapped->send("GET /live.ts HTTP/1.1\r\n\r\n");
  EXPECT_EQ(mapped->read_at_least(LIVE_HEAD.size()).substr(0, LIVE_HEAD.size()), LIVE_HEAD);
  EXPECT_TRUE(eventually([&] { return counts() == std::vector<std::uint64_t>{1}; }));
  // Refusals are not logged.
  EXPECT_EQ(log_.text().find("127.0.0.2"), std::string::npos);
}

TEST_F(ServerTest, AfterStopTheNextConnectionIsClosedUnansweredAndTheAcceptorEnds) {
  start();
  ASSERT_TRUE(listener_open());
  stop_->exchange(true);
  auto c = client();
  c->send("GET /frame.jpg HTTP/1.1\r\n\r\n");
  EXPECT_EQ(c->read_all(), "");
  acceptor_.join();
  EXPECT_FALSE(listener_open());
}

TEST_F(ServerTest, ConnectionsAreCapped) {
  ServerOptions options;
  options.max_connections = 2;
  options.connection.head.time_limit = 10min;  // the idle heads are never cut off during the test
  auto started = std::make_shared<std::atomic<int>>(0);
  options.start_thread = [started](std::function<void()> body) {
    std::thread(std::move(body)).detach();
    started->fetch_add(1);
    return true;
  };
  start("127.0.0.3", options);
  auto idle1 = client();
  auto idle2 = client();
  idle1->send("GET /fr");  // heads left unfinished: both connections stay open
  idle2->send("GET /fr");
  // Both hold their slots once the acceptor has started their threads.
  ASSERT_TRUE(eventually([&] { return started->load() == 2; }, 120s));
  EXPECT_EQ(exchange("GET /frame.jpg HTTP/1.1\r\n\r\n"), UNAVAILABLE);
  idle1->close();
  // Once a slot frees, the next connection is served.
  EXPECT_TRUE(eventually([&] { return exchange("GET /x HTTP/1.1\r\n\r\n") == NOT_FOUND; }));
}

// Counts the connection threads the acceptor starts.
ThreadStarter counting_starter(std::shared_ptr<std::atomic<int>> started) {
  return [started](std::function<void()> body) {
    std::thread(std::move(body)).detach();
    started->fetch_add(1);
    return true;
  };
}

TEST_F(ServerTest, IdlePeersOnEverySlotDoNotLockTheTelevisionOut) {
  ServerOptions options;                       // the cap of 8
  options.connection.head.time_limit = 10min;  // idle heads stay for the whole test
  options.connection.stall_limit = 10min;      // and so do streams nobody reads
  auto started = std::make_shared<std::atomic<int>>(0);
  options.start_thread = counting_starter(started);
  start("127.0.0.3", options);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(client());
    idle.back()->send("GET /live.ts HTTP/1.1\r\n\r\n");  // a stream it never reads
    idle.push_back(client());
    idle.back()->send("GET /fr");  // a head it never finishes
  }
  ASSERT_TRUE(eventually([&] { return started->load() == 8; }, 120s));
  // Every idle stream has its head (so the server knows it for a stream), still unread.
  for (std::size_t i = 0; i < idle.size(); i += 2) {
    pollfd wait{.fd = idle[i]->fd(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&wait, 1, 30'000), 1);
  }
  EXPECT_EQ(exchange("GET /frame.jpg HTTP/1.1\r\n\r\n"), UNAVAILABLE);

  // The television opens stream after stream: each new request is served, replacing an old
  // connection, and the cap still holds for everyone else.
  std::vector<std::unique_ptr<Client>> tvs;
  for (int round = 0; round < 3; ++round) {
    tvs.push_back(client("127.0.0.3"));
    tvs.back()->send("GET /live.ts HTTP/1.1\r\n\r\n");
    const std::string got = tvs.back()->read_at_least(LIVE_HEAD.size() + ts::TS_PACKET_SIZE);
    ASSERT_TRUE(got.starts_with(LIVE_HEAD)) << "round " << round << ": " << got.substr(0, 80);
    EXPECT_EQ(exchange("GET /frame.jpg HTTP/1.1\r\n\r\n"), UNAVAILABLE);
  }
  // The replaced connections were the oldest streams, ended by the server: those peers see them close.
  auto ended = [&] {
    return std::ranges::count_if(idle, [](const std::unique_ptr<Client>& c) {
      pollfd wait{.fd = c->fd(), .events = POLLRDHUP, .revents = 0};
      return ::poll(&wait, 1, 0) == 1;
    });
  };
  EXPECT_TRUE(eventually([&] { return ended() == 3; }));
  EXPECT_EQ(ended(), 3);
}

TEST_F(ServerTest, AStreamWhosePeerStopsReadingIsClosed) {
  fps_ = 10;  // a busier stream fills the idle peer's small buffer sooner, the reading TV's large one not
  ServerOptions options;
  options.max_connections = 2;
  options.connection.stall_limit = 1s;
  start("127.0.0.3", options);
  // The television reads its stream all along.
  auto tv = client("127.0.0.3");
  tv->send("GET /live.ts HTTP/1.1\r\n\r\n");
  std::atomic<std::uint64_t> tv_bytes = 0;
  std::atomic<bool> tv_ended = false;
  std::thread reader([&] {
    char buffer[65536];
    while (true) {
      const ssize_t n = ::recv(tv->fd(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      tv_bytes += static_cast<std::uint64_t>(n);
    }
    tv_ended = true;
  });
  auto stuck = client("127.0.0.1", 4096);
  stuck->send("GET /live.ts HTTP/1.1\r\n\r\n");  // and never reads a byte
  ASSERT_TRUE(eventually([&] { return exchange("GET /frame.jpg HTTP/1.1\r\n\r\n") == UNAVAILABLE; }));

  // The stuck stream is closed, which frees its slot for the next peer.
  EXPECT_TRUE(eventually([&] { return exchange("GET /x HTTP/1.1\r\n\r\n") == NOT_FOUND; }, 60s));
  const std::uint64_t seen = tv_bytes.load();
  EXPECT_TRUE(eventually([&] { return tv_bytes.load() > seen || tv_ended.load(); }));
  EXPECT_FALSE(tv_ended.load());  // the reading television kept its stream
  tv->end_writing();
  ::shutdown(tv->fd(), SHUT_RDWR);
  reader.join();
}

TEST_F(ServerTest, AConnectFloodLeavesTheTelevisionServed) {
  start("127.0.0.3");
  // Hundreds of connections that never send a byte, opened without waiting for each.
  std::vector<UniqueFd> flood;
  for (int i = 0; i < 500; ++i) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port_);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
    flood.push_back(std::move(fd));
  }
  auto tv = client("127.0.0.3");
  ASSERT_TRUE(tv->connected());
  tv->send("GET /live.ts HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(tv->read_at_least(LIVE_HEAD.size()).starts_with(LIVE_HEAD));
}

TEST_F(ServerTest, AFailedThreadStartLeavesTheAcceptorRunning) {
  ServerOptions options;
  auto failures = std::make_shared<std::atomic<int>>(1);
  options.start_thread = [failures](std::function<void()> body) {
    if (failures->fetch_sub(1) > 0) return false;
    std::thread(std::move(body)).detach();
    return true;
  };
  start("127.0.0.3", options);
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"), "");  // closed, unanswered
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"), NOT_FOUND);
}

TEST_F(ServerTest, SlowAndOversizedHeadsAreCutOff) {
  ServerOptions options;
  options.connection.head = {.max_line_bytes = 1024, .max_lines = 16, .time_limit = 300ms};
  start("127.0.0.3", options);
  auto slow = client();
  slow->send("GET /frame.jpg HTTP/1.1\r\n");
  EXPECT_EQ(slow->read_all(), "");
  EXPECT_EQ(exchange("GET /" + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n"), "");
  EXPECT_TRUE(eventually([&] {
    const std::string text = log_.text();
    return text.find("[http] the request head did not arrive in time\n") != std::string::npos &&
           text.find("[http] a line of the request head is over 1024 bytes\n") != std::string::npos;
  }));
}

TEST_F(ServerTest, RequestTargetsAreLoggedWithControlsEscaped) {
  start();
  EXPECT_EQ(exchange("GET /a\x1b[2Jb\x01?q=\x07 HTTP/1.1\r\n\r\n"), NOT_FOUND);
  EXPECT_TRUE(eventually([&] {
    return log_.text().find("[http] 127.0.0.1 GET /a\\x1b[2Jb\\x01?q=\\x07\n") != std::string::npos;
  }));
  EXPECT_EQ(log_.text().find('\x1b'), std::string::npos);
}

TEST_F(ServerTest, StreamOfARefusedFrameRateEndsWithTheEncodersError) {
  // A cast at 0 frames a second: the stream is refused where it is set up, and the connection says why.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t size = sizeof address_;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address_), &size);
  address_size_ = size;
  port_ = ntohs(reinterpret_cast<sockaddr_in&>(address_).sin_port);
  slot_ = std::make_shared<engine::FrameSlot>(video::testing::pattern_frame(64, 48, 0));
  target_ = std::make_shared<engine::StreamTarget>(nullptr, *engine::IpAddress::parse("127.0.0.3"));
  stop_ = std::make_shared<engine::StopFlag>(false);
  acceptor_ = std::thread([this, listener = std::move(listener)]() mutable {
    accept_loop(std::move(listener), slot_, 0, target_, stop_);
  });
  EXPECT_EQ(exchange("GET /live.ts HTTP/1.1\r\n\r\n"), LIVE_HEAD);
  EXPECT_TRUE(eventually([&] {
    return log_.text().find("[http] frame rate 0: a stream needs at least 1 frame a second\n") !=
           std::string::npos;
  }));
}

}  // namespace
}  // namespace kirova::stream
