// The coroutine glue of the models: completions, cancellation, spawning, the clocks and the blocking pool.
// Every resumption goes through the main loop's queue, so a caller's own steps always finish first.
#include "models/async.h"

#include <time.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace kirova::models {

void post(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

Completion::Completion() : state_(std::make_shared<CompletionState>()) {}

void Completion::complete() const {
  if (state_->done) return;
  state_->done = true;
  auto waiters = std::move(state_->waiters);
  state_->waiters.clear();
  for (auto waiter : waiters) post([waiter] { waiter.resume(); });
}

bool Completion::Awaiter::await_ready() const noexcept { return state->done; }

void Completion::Awaiter::await_suspend(std::coroutine_handle<> waiter) const {
  state->waiters.push_back(waiter);
}

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  if (state_->cancelled) return;
  state_->cancelled = true;
  auto callbacks = std::move(state_->callbacks);
  state_->callbacks.clear();
  for (auto& [id, callback] : callbacks) callback();
}

std::uint64_t CancelToken::on_cancel(std::function<void()> callback) const {
  const auto id = state_->next_id++;
  if (state_->cancelled) {
    callback();
  } else {
    state_->callbacks.emplace_back(id, std::move(callback));
  }
  return id;
}

void CancelToken::forget(std::uint64_t id) const {
  std::erase_if(state_->callbacks, [id](const auto& entry) { return entry.first == id; });
}

void spawn(std::function<QCoro::Task<>()> start) {
  // The task is let go at once: a QCoro task that is not awaited runs on and frees itself at its end.
  post([start = std::move(start)] { start(); });
}

BootClock::time_point BootClock::now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

QCoro::Task<bool> SystemClock::sleep(Duration duration, CancelToken token) {
  if (token.cancelled()) co_return false;
  Completion wake;
  auto ran_out = std::make_shared<bool>(false);
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [wake, ran_out] {
    if (!wake.done()) *ran_out = true;
    wake.complete();
  });
  const auto id = token.on_cancel([wake] { wake.complete(); });
  timer.start(std::chrono::ceil<std::chrono::milliseconds>(duration));
  co_await wake.wait();
  token.forget(id);
  co_return *ran_out;
}

QCoro::Task<bool> VirtualClock::sleep(Duration duration, CancelToken token) {
  if (token.cancelled()) co_return false;
  Sleeper sleeper{now_ + duration, next_order_++, Completion(), std::make_shared<bool>(false)};
  auto wake = sleeper.wake;
  auto ran_out = sleeper.ran_out;
  const auto order = sleeper.order;
  sleepers_.push_back(std::move(sleeper));
  const auto id = token.on_cancel([this, wake, order] {
    std::erase_if(sleepers_, [order](const Sleeper& s) { return s.order == order; });
    wake.complete();
  });
  co_await wake.wait();
  token.forget(id);
  co_return *ran_out;
}

void VirtualClock::advance(Duration duration) {
  const auto target = now_ + duration;
  settle();
  while (true) {
    auto next = std::min_element(sleepers_.begin(), sleepers_.end(), [](const Sleeper& a, const Sleeper& b) {
      return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    if (next == sleepers_.end() || next->deadline > target) break;
    now_ = std::max(now_, next->deadline);
    Sleeper due = std::move(*next);
    sleepers_.erase(next);
    *due.ran_out = true;
    due.wake.complete();
    settle();
  }
  now_ = target;
  settle();
}

void settle() {
  // Each round delivers what the previous one posted; resumption chains in the models are short.
  for (int round = 0; round < 200; ++round) QCoreApplication::processEvents();
}

BlockingPool::BlockingPool(int threads) { pool_.setMaxThreadCount(threads); }

BlockingPool::~BlockingPool() { pool_.waitForDone(); }

}  // namespace kirova::models
