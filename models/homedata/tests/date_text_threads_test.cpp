// The formatter cache shared by every thread: builds on several threads at once write the same texts as
// one thread does, in several locales and zones (one formatter is never used by two threads at once).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "models/homedata/documents.h"
#include "models/homedata/testing/wall_clock.h"

namespace kirova::models {
namespace {

TEST(DateTextThreads, ConcurrentBuildsWriteWhatOneThreadWrites) {
  const std::vector<Calendar> calendars = {{"Europe/London", "en_GB", "gregorian"},
                                           {"America/New_York", "en_US", "gregorian"},
                                           {"Africa/Cairo", "ar_EG", "gregorian"},
                                           {"Europe/Berlin", "de_DE", "gregorian"}};
  std::vector<std::string> expected;
  for (const auto& c : calendars) {
    const auto when = testing::at(c, 2026, 10, 14, 16, 5);
    expected.push_back(HomeData::format(when, "jmm", c) + "|" + HomeData::format(when, "dMMM", c) + "|" +
                       HomeData::format(when, "j", c));
  }
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const std::size_t i = (t + round) % calendars.size();
        const auto& c = calendars[i];
        const auto when = testing::at(c, 2026, 10, 14, 16, 5);
        const auto text = HomeData::format(when, "jmm", c) + "|" + HomeData::format(when, "dMMM", c) + "|" +
                          HomeData::format(when, "j", c);
        if (text != expected[i]) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kirova::models
