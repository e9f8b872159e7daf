// The pool of one call: std::jthread joins on every path out, including a failed start.
#include "base/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kirova::base {

unsigned parallel_threads(unsigned most) {
  unsigned cores = std::thread::hardware_concurrency();
  // A process pinned to some cores (taskset, a container's cpuset) would only share them between more
  // threads, and every case's time would count its neighbours' work.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const auto pinned = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (pinned > 0) cores = cores == 0 ? pinned : std::min(cores, pinned);
  }
  return std::clamp(cores, 1u, std::max(most, 1u));
}

void for_each_parallel(std::size_t count, unsigned threads,
                       const std::function<void(std::size_t index, unsigned worker)>& job) {
  if (count == 0) return;
  std::atomic<std::size_t> next = 0;
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&](unsigned worker) {
    for (std::size_t index = next++; index < count; index = next++) {
      try {
        job(index, worker);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  const auto helpers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count)) - 1;
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (unsigned worker = 1; worker <= helpers; ++worker) {
      try {
        pool.emplace_back(work, worker);
      } catch (const std::system_error&) {
        break;
      }
    }
    work(0);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kirova::base
