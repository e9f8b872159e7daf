// Wakes one worker thread: a change flag behind a mutex and a condition variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kirova::engine {

class Wake {
 public:
  // Marks a change and wakes the waiting thread. A change marked while nobody waits is kept.
  void notify();

 private:
  friend void wait_until(Wake& wake, std::chrono::steady_clock::duration longest);

  std::mutex mutex_;
  bool changed_ = false;
  std::condition_variable condition_;
};

// Blocks until a change is marked or `longest` has passed since the call (monotonic clock), then clears
// the change. Several changes marked before one wait make one wake-up.
void wait_until(Wake& wake, std::chrono::steady_clock::duration longest);

}  // namespace kirova::engine
