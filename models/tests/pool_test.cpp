// The blocking pool: work runs off the main thread and its result comes back to a coroutine on the
// main loop; several long calls run side by side even on a small machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <latch>

#include "models/async.h"

// Qt's own locks are futexes that ThreadSanitizer cannot see, so it reports Qt's internals (the pool's
// queue, QPromise's state) as races; only reports inside Qt's core library are left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }

namespace kirova::models {
namespace {

QCoro::Task<> await_on_loop(BlockingPool* pool, QThread* main, bool* off_main, int* result, bool* done) {
  *result = co_await pool->run([main, off_main] {
    *off_main = QThread::currentThread() != main;
    return 42;
  });
  *done = QThread::currentThread() == main;
}

// Spins the loop until `done` or a generous limit, for work on real threads.
void wait_for(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(BlockingPool, RunsOffTheMainThreadAndResumesOnIt) {
  BlockingPool pool;
  bool off_main = false, resumed_on_main = false;
  int result = 0;
  await_on_loop(&pool, QThread::currentThread(), &off_main, &result, &resumed_on_main);
  wait_for([&] { return result != 0; });
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(off_main);
  EXPECT_TRUE(resumed_on_main);
}

TEST(BlockingPool, RunsMoreCallsAtOnceThanTheMachineHasCores) {
  // Eight calls that each wait for all the others: they only finish if all eight run at the same time.
  BlockingPool pool(8);
  std::latch all_running(8);
  std::atomic<int> finished = 0;
  for (int i = 0; i < 8; ++i) {
    pool.run([&] {
      all_running.arrive_and_wait();
      ++finished;
    });
  }
  wait_for([&] { return finished == 8; });
  EXPECT_EQ(finished, 8);
}

}  // namespace
}  // namespace kirova::models
