// Starting, watching and stopping the one cast: the let-go of a session and the chain of stops, the
// start in its steps, the status loop that maps the engine's phases, and the stop that waits for starts.
#include <algorithm>

#include "models/cast_controller.h"

namespace kirova::models {

std::shared_ptr<CastSession> CastController::drop_session() {
  ++generation_;
  if (status_task_) {
    status_task_->cancel();
    status_task_.reset();
  }
  connecting_since_.reset();
  set_show_error(std::nullopt);
  set_sessions_error(std::nullopt);
  set_care_error(std::nullopt);
  set_data_errors({});
  return std::exchange(session_, nullptr);
}

Completion CastController::stop_session(std::shared_ptr<CastSession> session) {
  Completion previous;
  if (stopping_) {
    previous = *stopping_;
  } else {
    previous.complete();
  }
  Completion done;
  spawn([previous, session, done] { return stop_link(previous, session, done); });
  stopping_ = done;
  return done;
}

QCoro::Task<> CastController::stop_link(Completion previous, std::shared_ptr<CastSession> session,
                                        Completion done) {
  co_await previous.wait();
  // A stop that fails is ignored: the chain goes on.
  if (session) co_await session->stop();
  done.complete();
}

QCoro::Task<> CastController::teardown(std::string tv_id, CastFailure reason) {
  if (reason == CastFailure::tv_stopped()) store_->set_resume_cast(false);
  auto stopped = stop_session(drop_session());
  set_active_tv(std::nullopt);
  set_active_state(CastState::idle());
  set_failure(TVFailure{std::move(tv_id), std::move(reason)});
  co_await stopped.wait();
}

QCoro::Task<> CastController::toggle(TV tv) {
  const bool stopped_on_tv = active_state_ == CastState::recovering(Recovery::stopped_on_tv());
  if (active_tv_ && active_tv_->id() == tv.id() && !stopped_on_tv) {
    // A person's Stop: the next launch doesn't cast again by itself.
    store_->set_resume_cast(false);
    co_await stop();
  } else {
    co_await cast_to(std::move(tv));
  }
}

QCoro::Task<> CastController::cast_to(TV tv) {
  QPointer<CastController> self(this);
  stop_session(drop_session());
  const auto generation = generation_;
  set_active_tv(tv);
  set_active_state(CastState::connecting());
  set_failure(std::nullopt);
  connecting_since_ = clock_->now();
  store_->set_last_tv(tv);
  if (std::none_of(tvs_.begin(), tvs_.end(), [&](const TV& listed) { return listed.id() == tv.id(); })) {
    auto list = tvs_;
    list.push_back(tv);
    sort_tvs(list);
    set_tvs(std::move(list));
  }

  // The television is told to stop before it is told to play anything new.
  if (stopping_) {
    auto earlier = *stopping_;
    co_await earlier.wait();
    if (!self) co_return;
  }
  if (generation_ != generation) co_return;

  auto hook = will_cast_;
  co_await hook();
  if (!self || generation_ != generation) co_return;

  ++starts_in_flight_;
  auto engine = engine_;
  Sent used{showing_, sessions_, {}, care_};
  // The last cast's port again when it is free, so a firewall rule can name it.
  const auto kept = store_->stream_port();
  const auto port =
      kept && *kept >= 1 && *kept <= 65535 ? static_cast<std::uint16_t>(*kept) : std::uint16_t{0};
  auto started = co_await engine->start_cast(tv, used.showing, used.sessions, used.care, port);
  if (!self) {
    // Nobody is left to hold the session, so it must not go on casting.
    if (started) co_await started->session->stop();
    co_return;
  }

  if (started && started->port != 0 && store_->stream_port() != started->port)
    store_->set_stream_port(started->port);
  if (started && generation_ == generation) {
    session_ = started->session;
    sent_ = std::move(used);
    start_status_loop();
    co_await sync();
    if (!self) co_return;
  } else if (started) {
    // Stopped or replaced meanwhile: its stop goes after every stop chained since.
    auto stopped = stop_session(started->session);
    co_await stopped.wait();
    if (!self) co_return;
  } else if (generation_ == generation) {
    auto text = error_text(started.error());
    stop_session(drop_session());
    set_active_tv(std::nullopt);
    set_active_state(CastState::idle());
    set_failure(TVFailure{tv.id(), CastFailure::engine(std::move(text))});
  }
  start_finished();
}

void CastController::start_finished() {
  if (--starts_in_flight_ > 0) return;
  auto waiters = std::move(start_waiters_);
  start_waiters_.clear();
  for (const auto& waiter : waiters) waiter.complete();
}

QCoro::Task<> CastController::stop() {
  QPointer<CastController> self(this);
  stop_session(drop_session());
  set_active_tv(std::nullopt);
  set_active_state(CastState::idle());
  if (starts_in_flight_ > 0) {
    Completion waiter;
    start_waiters_.push_back(waiter);
    co_await waiter.wait();
    if (!self) co_return;
  }
  if (stopping_) {
    auto last = *stopping_;
    co_await last.wait();
  }
}

void CastController::start_status_loop() {
  CancelToken token;
  status_task_ = token;
  spawn([self = QPointer<CastController>(this), token, clock = clock_, every = timing_.status_every] {
    return status_loop(self, token, clock, every);
  });
}

QCoro::Task<> CastController::status_loop(QPointer<CastController> self, CancelToken token,
                                          std::shared_ptr<Clock> clock, Duration every) {
  while (true) {
    if (token.cancelled()) co_return;
    const bool ran_out = co_await clock->sleep(every, token);
    if (!ran_out) co_return;
    if (!self) co_return;
    co_await self->poll_status();
  }
}

QCoro::Task<> CastController::poll_status() {
  if (!session_ || !active_tv_) co_return;
  QPointer<CastController> self(this);
  const auto generation = generation_;
  const auto tv_id = active_tv_->id();
  auto session = session_;
  const auto snapshot = co_await session->status();
  if (!self || generation_ != generation) co_return;

  const auto& phase = snapshot.phase;
  CastState next;
  switch (phase.kind) {
    case CastSnapshot::Phase::Kind::recovering:
      if (phase.recovery.kind == Recovery::Kind::stopped_on_tv) {
        connecting_since_.reset();
      } else if (connecting_since_) {
        // The television is being found again: the start is not given up while that goes on.
        connecting_since_ = clock_->now();
      }
      next = CastState::recovering(phase.recovery);
      break;
    case CastSnapshot::Phase::Kind::scheduled_off:
      connecting_since_.reset();
      next = CastState::scheduled_off(phase.resumes_at);
      break;
    case CastSnapshot::Phase::Kind::connecting:
      if (connecting_since_ && clock_->now() - *connecting_since_ >= timing_.connect_timeout) {
        co_await teardown(tv_id, CastFailure::did_not_start());
        co_return;
      }
      next = CastState::connecting();
      break;
    case CastSnapshot::Phase::Kind::casting:
      connecting_since_.reset();
      next = CastState::casting();
      break;
    case CastSnapshot::Phase::Kind::stopped: {
      auto reason = active_state_.kind == CastState::Kind::casting ? CastFailure::tv_stopped()
                                                                   : CastFailure::did_not_start();
      co_await teardown(tv_id, std::move(reason));
      co_return;
    }
  }
  set_active_state(std::move(next));
}

}  // namespace kirova::models
