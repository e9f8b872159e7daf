// The call-scoped pool: every index once, a worker one job at a time, a job's exception after the join.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kirova::base {
namespace {

TEST(Parallel, EveryIndexRunsOnceAndAWorkerRunsOneJobAtATime) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    constexpr std::size_t COUNT = 200;
    std::vector<std::atomic<int>> runs(COUNT);
    std::vector<std::atomic<bool>> busy(threads);
    std::atomic<bool> overlapped = false, out_of_range = false;
    std::vector<std::thread::id> worker_ids(threads);  // of the jobs' threads, by worker
    for_each_parallel(COUNT, threads, [&](std::size_t index, unsigned worker) {
      if (worker >= threads) {
        out_of_range = true;
        return;
      }
      if (busy[worker].exchange(true)) overlapped = true;
      worker_ids[worker] = std::this_thread::get_id();  // the worker's own slot, as a job would use it
      ++runs[index];
      busy[worker] = false;
    });
    EXPECT_FALSE(out_of_range) << threads;
    EXPECT_FALSE(overlapped) << threads;
    for (std::size_t i = 0; i < COUNT; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " " << i;
    // The caller is worker 0, when it got a job before the others took them all.
    if (worker_ids[0] != std::thread::id() || threads == 1) {
      EXPECT_EQ(worker_ids[0], std::this_thread::get_id()) << threads;
    }
  }
}

TEST(Parallel, NothingToDoStartsNothing) {
  bool ran = false;
  for_each_parallel(0, 4, [&](std::size_t, unsigned) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(Parallel, AJobsExceptionComesOutAfterTheJoin) {
  for (const unsigned threads : {1u, 4u}) {
    std::atomic<int> finished = 0;
    EXPECT_THROW(for_each_parallel(64, threads,
                                   [&](std::size_t index, unsigned) {
                                     if (index == 3) throw std::runtime_error("case 3");
                                     ++finished;
                                   }),
                 std::runtime_error);
    // On one thread the jobs after it are left; on more, those already taken end first.
    if (threads == 1) {
      EXPECT_EQ(finished.load(), 3);
    }
  }
}

TEST(Parallel, ThreadsAreTheAllowedCoresWithinTheLimit) {
  EXPECT_GE(parallel_threads(4), 1u);
  EXPECT_LE(parallel_threads(4), 4u);
  EXPECT_EQ(parallel_threads(1), 1u);
  EXPECT_EQ(parallel_threads(0), 1u);
}

}  // namespace
}  // namespace kirova::base
