// StreamTarget and IpAddress: the count and its callback under one lock, and address comparison.
#include "engine/state/stream_target.h"

#include <gtest/gtest.h>

#include <thread>

namespace kirova::engine {
namespace {

TEST(StreamTarget, CountsClampAtZeroAndReportEveryNewCount) {
  std::vector<std::uint64_t> counts;
  StreamTarget target([&](std::uint64_t n) { counts.push_back(n); }, *IpAddress::parse("127.0.0.3"));
  for (int delta : {+1, +1, -1, -1, -1, +1}) target.change_streams(delta);
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 2, 1, 0, 0, 1}));
  EXPECT_EQ(target.streams(), 1u);
}

TEST(StreamTarget, CallbackRunsUnderTheCountsLock) {
  // The callback keeps its own history without a lock of its own: only the count's lock makes that
  // safe, and only then does every report differ from the one before by exactly one.
  std::vector<std::uint64_t> counts;
  StreamTarget target([&](std::uint64_t n) { counts.push_back(n); }, *IpAddress::parse("127.0.0.3"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        target.change_streams(+1);
        target.change_streams(-1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(counts.size(), 4000u);
  std::uint64_t previous = 0;
  for (std::uint64_t n : counts) {
    ASSERT_EQ(n > previous ? n - previous : previous - n, 1u);
    previous = n;
  }
  EXPECT_EQ(counts.back(), 0u);
}

TEST(StreamTarget, AddressCanBeRewrittenWhileRead) {
  StreamTarget target(nullptr, *IpAddress::parse("127.0.0.3"));
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) target.set_tv_addr(*IpAddress::parse(i % 2 ? "127.0.0.4" : "::1"));
  });
  for (int i = 0; i < 1000; ++i) {
    const IpAddress seen = target.tv_addr();
    ASSERT_TRUE(seen.is_loopback());
  }
  writer.join();
  target.change_streams(+1);  // no callback given: counting still works
  EXPECT_EQ(target.streams(), 1u);
}

TEST(IpAddress, ParsingLoopbackAndFamilies) {
  struct Case {
    const char* text;
    bool parses;
    bool loopback;
    const char* written;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true, "127.0.0.1"},
      {"127.255.3.9", true, true, "127.255.3.9"},
      {"128.0.0.1", true, false, "128.0.0.1"},
      {"192.168.1.20", true, false, "192.168.1.20"},
      {"::1", true, true, "::1"},
      {"0:0:0:0:0:0:0:1", true, true, "::1"},
      {"::ffff:127.0.0.1", true, false, "::ffff:127.0.0.1"},
      {"fe80::1", true, false, "fe80::1"},
      {"localhost", false, false, ""},
      {"1.2.3", false, false, ""},
      {"", false, false, ""},
  };
  for (const auto& c : cases) {
    auto address = IpAddress::parse(c.text);
    ASSERT_EQ(address.has_value(), c.parses) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->is_loopback(), c.loopback) << c.text;
    EXPECT_EQ(address->to_string(), c.written) << c.text;
  }
  // An IPv4-mapped IPv6 address is not the IPv4 address.
  EXPECT_NE(*IpAddress::parse("::ffff:10.0.0.5"), *IpAddress::parse("10.0.0.5"));
  EXPECT_EQ(*IpAddress::parse("10.0.0.5"), *IpAddress::parse("10.0.0.5"));
}

}  // namespace
}  // namespace kirova::engine
