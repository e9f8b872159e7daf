// Wake and wait_until: kept changes, merged changes, deadlines, and a wake-up from another thread.
#include "engine/state/wake.h"

#include <gtest/gtest.h>

#include <thread>

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Clock::duration timed_wait(Wake& wake, Clock::duration longest) {
  const auto start = Clock::now();
  wait_until(wake, longest);
  return Clock::now() - start;
}

TEST(Wake, ZeroWaitReturnsAtOnceAndStillClearsTheChange) {
  Wake wake;
  EXPECT_LT(timed_wait(wake, 0s), 50ms);
  wake.notify();
  EXPECT_LT(timed_wait(wake, 0s), 50ms);
  // The change was used up by the zero wait.
  EXPECT_GE(timed_wait(wake, 60ms), 60ms);
}

TEST(Wake, ChangesBeforeAWaitMakeOneWakeUp) {
  Wake wake;
  wake.notify();
  wake.notify();
  EXPECT_LT(timed_wait(wake, 5s), 1s);
  EXPECT_GE(timed_wait(wake, 60ms), 60ms);
}

TEST(Wake, NotifyFromAnotherThreadEndsTheWait) {
  for (auto longest : {Clock::duration(10s), Clock::duration::max()}) {
    Wake wake;
    // Timed from before the notifier starts, so its sleep lies wholly inside the measured span.
    const auto start = Clock::now();
    std::thread notifier([&] {
      std::this_thread::sleep_for(30ms);
      wake.notify();
    });
    wait_until(wake, longest);
    const auto waited = Clock::now() - start;
    notifier.join();
    // Returned because of the notify: not before it, and long before the deadline.
    EXPECT_GE(waited, 30ms);
    EXPECT_LT(waited, 5s);
  }
}

}  // namespace
}  // namespace kirova::engine
