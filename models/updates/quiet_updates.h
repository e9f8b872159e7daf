// Installs a downloaded update once the application has looked idle at two looks in a row, instead of
// leaving it for the user's next quit; the idle test, the clock and the install action come from the caller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "models/async.h"

namespace kirova::models {

class QuietUpdates {
 public:
  static constexpr Duration poll_interval = std::chrono::seconds(30);

  // Starts nothing; `is_idle` is asked once per look, on the main thread.
  QuietUpdates(std::function<bool()> is_idle, std::shared_ptr<Clock> clock);
  ~QuietUpdates();
  QuietUpdates(const QuietUpdates&) = delete;
  QuietUpdates& operator=(const QuietUpdates&) = delete;

  // Keeps `install` (replacing one kept before), starts the count of idle looks again and makes sure one
  // polling task runs, looking every `every`.
  void install_when_idle(std::function<void()> install, Duration every = poll_interval);
  // Drops the waiting action and stops polling.
  void cancel();

  bool is_waiting() const { return static_cast<bool>(state_->install); }
  int idle_looks() const { return state_->idle_looks; }

 private:
  struct State {
    std::function<bool()> is_idle;
    std::function<void()> install;
    int idle_looks = 0;
    std::optional<CancelToken> task;
  };

  static QCoro::Task<> poll(std::weak_ptr<State> weak, CancelToken token, std::shared_ptr<Clock> clock,
                            Duration every);

  std::shared_ptr<State> state_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace kirova::models
