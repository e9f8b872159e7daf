// The coroutine glue: completions resume every waiter in order on a later turn, cancellation ends a
// sleep early and says so, the virtual clock wakes sleepers in deadline order, spawn waits a turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/async.h"

namespace kirova::models {
namespace {

QCoro::Task<> wait_and_note(Completion done, std::vector<std::string>* log, std::string name) {
  co_await done.wait();
  log->push_back(name);
}

QCoro::Task<> sleep_and_note(std::shared_ptr<VirtualClock> clock, Duration d, CancelToken token,
                             std::vector<std::string>* log, std::string name) {
  const bool ran_out = co_await clock->sleep(d, token);
  log->push_back(name + (ran_out ? " ran out" : " cancelled"));
}

TEST(Completion, ResumesEveryWaiterInOrderOnALaterTurn) {
  Completion done;
  std::vector<std::string> log;
  wait_and_note(done, &log, "first");
  wait_and_note(done, &log, "second");
  done.complete();
  EXPECT_TRUE(log.empty()) << "waiters resume on the next loop turn, not inside complete()";
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

  // Awaiting a completion that is already done goes straight on.
  wait_and_note(done, &log, "late");
  EXPECT_EQ(log.back(), "late");
  done.complete();  // a second complete changes nothing
  settle();
  EXPECT_EQ(log.size(), 3u);
}

TEST(VirtualClock, WakesSleepersInDeadlineOrderAndOnlyWhenDue) {
  auto clock = std::make_shared<VirtualClock>();
  std::vector<std::string> log;
  const auto start = clock->now();
  sleep_and_note(clock, std::chrono::seconds(3), CancelToken(), &log, "three");
  sleep_and_note(clock, std::chrono::seconds(1), CancelToken(), &log, "one");
  clock->advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(log.empty());
  clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(log, (std::vector<std::string>{"one ran out", "three ran out"}));
  EXPECT_EQ(clock->now() - start, std::chrono::milliseconds(5999));
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST(VirtualClock, CancelEndsASleepEarlyAndSaysSo) {
  auto clock = std::make_shared<VirtualClock>();
  std::vector<std::string> log;
  CancelToken token;
  sleep_and_note(clock, std::chrono::seconds(60), token, &log, "loop");
  token.cancel();
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"loop cancelled"}));
  EXPECT_EQ(clock->sleepers(), 0u);
  // A sleep on a token that is already cancelled does not wait at all.
  sleep_and_note(clock, std::chrono::seconds(60), token, &log, "again");
  EXPECT_EQ(log.back(), "again cancelled");
}

TEST(SystemClock, CancelWakesARealSleepWithoutItsTimer) {
  // A 10-minute sleep that only a cancel can end: the test finishes at once or hangs.
  SystemClock clock;
  CancelToken token;
  bool woke = false, ran_out = true;
  auto sleeper = [](SystemClock* clock, CancelToken token, bool* woke, bool* ran_out) -> QCoro::Task<> {
    *ran_out = co_await clock->sleep(std::chrono::minutes(10), token);
    *woke = true;
  };
  sleeper(&clock, token, &woke, &ran_out);
  token.cancel();
  settle();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(ran_out);
  EXPECT_GT(clock.now().time_since_epoch().count(), 0);
}

QCoro::Task<> note(std::vector<std::string>* log, std::string name) {
  log->push_back(name);
  co_return;
}

TEST(Spawn, StartsTheTaskOnTheNextTurn) {
  std::vector<std::string> log;
  spawn([&log] { return note(&log, "spawned"); });
  log.push_back("caller");
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"caller", "spawned"}));
}

}  // namespace
}  // namespace kirova::models
