// The CPU time a piece of work takes on the calling thread, for tests that bound hostile input by a
// ratio against a baseline the same test measures: other processes on a busy machine add nothing to a
// thread's own CPU time, and whatever slows the whole machine slows both measurements alike.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kirova::testing {

inline std::chrono::nanoseconds thread_cpu_now() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The least of `rounds` runs of `work`: an interrupt in one run, or the first run's faults on memory not yet
// touched, don't count. Both sides of a ratio need it: a single cold run can cost several warm ones.
template <class Work>
std::chrono::nanoseconds thread_cpu_time(Work&& work, int rounds = 3) {
  auto least = std::chrono::nanoseconds::max();
  for (int i = 0; i < rounds; ++i) {
    const auto start = thread_cpu_now();
    work();
    least = std::min(least, thread_cpu_now() - start);
  }
  return least;
}

// How many times the first costs the second, as a number a test bounds.
inline double cost_ratio(std::chrono::nanoseconds cost, std::chrono::nanoseconds baseline) {
  return static_cast<double>(cost.count()) / static_cast<double>(std::max<std::int64_t>(baseline.count(), 1));
}

}  // namespace kirova::testing
