// The small asynchronous layer every model stands on: coroutines on the Qt event loop (QCoro tasks),
// a completion many can await, cancellation tokens, spawning on the next loop turn, clocks, the blocking
// pool.
#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// GCC 12 miscompiles a co_await inside a condition (`if (!co_await x)`): the awaiting frame is resumed
// after it is gone. Await into a local first, then test it.
// QCoro's `co_return x;` moves from `x` even when it is a member or a reference: return a local copy.

namespace kirova::models {

// Resumes `work` on a later turn of the main event loop, after everything already queued.
void post(std::function<void()> work);

struct CompletionState {
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;
};

// Something that happens once and that any number of coroutines can await; waiters resume on the next
// loop turn, in the order they began to wait. Copies share one state.
class Completion {
 public:
  Completion();

  bool done() const { return state_->done; }
  // Marks it done and resumes every waiter; later calls do nothing.
  void complete() const;

  struct Awaiter {
    std::shared_ptr<CompletionState> state;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiter) const;
    void await_resume() const noexcept {}
  };
  Awaiter wait() const { return Awaiter{state_}; }

 private:
  std::shared_ptr<CompletionState> state_;
};

// Asks a task to end: the task checks `cancelled()` after each await, and a sleep on the token ends early.
// Copies share one state.
class CancelToken {
 public:
  CancelToken();

  bool cancelled() const { return state_->cancelled; }
  void cancel() const;

  // Runs `callback` once when the token is cancelled (at once when it already is); the returned id
  // takes it back with `forget`.
  std::uint64_t on_cancel(std::function<void()> callback) const;
  void forget(std::uint64_t id) const;

 private:
  struct State {
    bool cancelled = false;
    std::uint64_t next_id = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
  };
  std::shared_ptr<State> state_;
};

// Starts a task on the next turn of the loop, so that the caller's own steps finish first.
// `start` is an ordinary function that calls the coroutine (coroutine lambdas must not capture).
void spawn(std::function<QCoro::Task<>()> start);

using Duration = std::chrono::nanoseconds;

// The monotonic clock that counts time asleep (CLOCK_BOOTTIME), so waits and ages include suspend.
struct BootClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};
using Instant = BootClock::time_point;

// The time and the sleeping that models are given, so that tests can drive both.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Waits `duration`; true when the time ran out, false when `token` was cancelled first (or already was).
  virtual QCoro::Task<bool> sleep(Duration duration, CancelToken token) = 0;
};

// The application's clock: the boot-time clock, sleeping with Qt timers on the main loop.
class SystemClock final : public Clock {
 public:
  Instant now() const override { return BootClock::now(); }
  QCoro::Task<bool> sleep(Duration duration, CancelToken token) override;
};

// A clock for tests: time stands still until `advance`, which wakes each sleeper whose time has come,
// in order of their deadlines, and lets the loop run after each, so no test waits in real time.
class VirtualClock final : public Clock {
 public:
  Instant now() const override { return now_; }
  QCoro::Task<bool> sleep(Duration duration, CancelToken token) override;

  void advance(Duration duration);
  std::size_t sleepers() const { return sleepers_.size(); }

 private:
  struct Sleeper {
    Instant deadline;
    std::uint64_t order;
    Completion wake;
    std::shared_ptr<bool> ran_out;
  };
  Instant now_{Duration(1'000'000'000'000)};
  std::uint64_t next_order_ = 0;
  std::vector<Sleeper> sleepers_;
};

// Runs posted work until the loop has nothing left of it (tests call it to let tasks reach their next wait).
void settle();

// A thread pool of its own for the blocking calls of the core, so that long calls (a minute-long host
// check) never starve the shared pool; each call comes back as a future the main loop awaits.
class BlockingPool {
 public:
  explicit BlockingPool(int threads = 8);
  ~BlockingPool();

  template <class F>
  auto run(F work) -> QFuture<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool_.start([promise, work = std::move(work)]() mutable {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        promise->addResult(work());
      }
      promise->finish();
    });
    return future;
  }

 private:
  QThreadPool pool_;
};

}  // namespace kirova::models
