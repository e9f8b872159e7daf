// The one way the core adapters make a blocking core call: on the models' blocking pool, resuming the
// waiting task on the main loop with the value, or with the core's failure as an EngineError.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/call.h"
#include "models/async.h"
#include "models/engine.h"

namespace kirova::app::adapters {

// The core's own failure keeps its message, character for character. The models know only EngineError,
// so a failure of the call layer itself (a panic, a value that did not read) arrives as its description,
// the text a window would show for it anyway.
models::EngineError engine_error(const core::CallError& error);

namespace internal {

// The pool's future keeps a copy of its result until its last copy goes, and the pool deletes its work
// item only after the waiter may have resumed; either would keep a Caster alive past the controller's
// drop. So the result travels in a box the caller empties, and the work lets go of its captures as soon
// as it has run.
template <class R>
using Box = std::shared_ptr<std::optional<R>>;

template <class R, class Work>
auto filling(Box<R> box, Work work) {
  auto held = std::make_shared<std::optional<Work>>(std::move(work));
  return [box, held] {
    box->emplace((**held)());
    held->reset();
  };
}

template <class R>
R emptied(const Box<R>& box) {
  R value = std::move(**box);
  box->reset();
  return value;
}

}  // namespace internal

template <class T>
struct CoreValue;
template <class T>
struct CoreValue<core::CoreResult<T>> {
  using type = T;
};

// Runs `work` (returning a core::CoreResult) on `pool` and hands its value to `convert` back on the
// caller's side; does not watch for cancellation, so a cancelled caller still receives what the core
// answered. (The task carries only the application's records: a task of std::expected over a Qt value or
// a pointer trips GCC 12 in QCoro's handle checks.)
template <class Work, class Convert>
auto off_the_callers_thread(std::shared_ptr<models::BlockingPool> pool, Work work, Convert convert)
    -> QCoro::Task<models::EngineResult<
        std::invoke_result_t<Convert, typename CoreValue<std::invoke_result_t<Work>>::type&&>>> {
  using T = std::invoke_result_t<Convert, typename CoreValue<std::invoke_result_t<Work>>::type&&>;
  auto box = std::make_shared<std::optional<std::invoke_result_t<Work>>>();
  co_await pool->run(internal::filling(box, std::move(work)));
  auto answered = internal::emptied(box);
  if (!answered) {
    models::EngineResult<T> failed = std::unexpected(engine_error(answered.error()));
    co_return failed;
  }
  models::EngineResult<T> value = convert(std::move(*answered));
  co_return value;
}

// The same for a call without a value.
template <class Work>
QCoro::Task<models::EngineResult<void>> off_the_callers_thread(std::shared_ptr<models::BlockingPool> pool,
                                                               Work work) {
  auto box = std::make_shared<std::optional<std::invoke_result_t<Work>>>();
  co_await pool->run(internal::filling(box, std::move(work)));
  auto answered = internal::emptied(box);
  if (!answered) {
    models::EngineResult<void> failed = std::unexpected(engine_error(answered.error()));
    co_return failed;
  }
  co_return models::EngineResult<void>{};
}

// A call that cannot fail, off the main thread all the same, its value converted back on the caller's side.
template <class Work, class Convert>
auto off_the_main_thread(std::shared_ptr<models::BlockingPool> pool, Work work, Convert convert)
    -> QCoro::Task<std::invoke_result_t<Convert, std::invoke_result_t<Work>&&>> {
  auto box = std::make_shared<std::optional<std::invoke_result_t<Work>>>();
  co_await pool->run(internal::filling(box, std::move(work)));
  auto converted = convert(internal::emptied(box));
  co_return converted;
}

// The adapters' operations build their closures in plain functions and hand them to the bridge: GCC 12
// destroys a lambda's init-captures twice when the lambda is made inside a coroutine.

}  // namespace kirova::app::adapters
