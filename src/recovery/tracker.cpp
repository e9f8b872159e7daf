// The recovery tracker's rules: polls, recasts, the cast schedule, stream counts and back-off.
#include "recovery/tracker.h"

#include <algorithm>
#include <cmath>

namespace kirova::recovery {

// Turns what is observed about the television into one phase, one next action and one deadline,
// reading no clock and doing no I/O itself: the caller passes the time, carries out the action and
// reports back. A report is taken only if it matches the pending action, so late or stray ones
// change nothing. A loss makes a recast due at once, and back_off, when it follows, must come
// second because it replaces that deadline with a later one.
bool TvAnswer::playing_dashboard() const { return state == "PLAYING" && ours != OurStream::No; }

// PLAYING something else counts as stopped, so this never holds together with playing_dashboard. A
// state such as TRANSITIONING satisfies neither.
bool TvAnswer::stopped() const {
  return state == "STOPPED" || state == "NO_MEDIA_PRESENT" || state == "PAUSED_PLAYBACK" ||
         (state == "PLAYING" && ours == OurStream::No);
}

// Silence and the wait for PLAYING are both timed from construction, so a television that never
// answers is still given up.
RecoveryTracker::RecoveryTracker(Instant now, const RecoveryTimings& timings, bool recast_when_stopped)
    : phase_(CastPhase::connecting()),
      timings_(timings),
      deadline_(now + timings.poll_connecting),
      last_answer_(now),
      connecting_since_(now),
      streams_changed_(now),
      recast_when_stopped_(recast_when_stopped) {}

// The action stays Poll, but on_poll ignores this phase; only the schedule or stop gets it moving.
RecoveryTracker RecoveryTracker::new_scheduled_off(Instant now, const RecoveryTimings& timings,
                                                   bool recast_when_stopped, std::string resumes_at) {
  RecoveryTracker tracker(now, timings, recast_when_stopped);
  tracker.phase_ = CastPhase::scheduled_off(std::move(resumes_at));
  tracker.deadline_ = now + kYear;
  return tracker;
}

void RecoveryTracker::poll_after(Instant now, std::chrono::nanoseconds delay) {
  action_ = NextAction::Poll;
  deadline_ = now + delay;
}

// Keeps the earliest loss, so repeated losses without playing in between add up towards
// unreachable_limit.
void RecoveryTracker::mark_lost_since(Instant now) {
  if (!first_lost_) first_lost_ = now;
}

void RecoveryTracker::enter_casting(Instant now) {
  phase_ = CastPhase::casting();
  away_seen_ = false;
  first_lost_.reset();
  attempts_ = 0;
  refusals_ = 0;
  // Gives the television a full no_stream_limit from the start of casting: with the last change at
  // 2 s and casting from 20 s, it is lost at 50 s, not 32 s.
  streams_changed_ = std::max(streams_changed_, now);
}

void RecoveryTracker::lost(Instant now) {
  phase_ = CastPhase::reconnecting();
  mark_lost_since(now);
  action_ = NextAction::Recast;
  deadline_ = now;
}

// Lost, and the stream the television holds is known to be dead.
void RecoveryTracker::lost_stream(Instant now) {
  lost(now);
  // Stays set through refusals and unreachable attempts until a recast is Done.
  recast_afresh_ = true;
}

bool RecoveryTracker::stream_broke_lately(Instant now) const {
  return stream_broke_at_ && now - *stream_broke_at_ < timings_.broken_stream_window;
}

// Waits backoff_base times 2^attempts, up to backoff_cap: with 1 s and 30 s, attempts 4 gives 16 s
// and attempts 5 gives 30 s. The exponent stops at 16 because 2^34 s would no longer fit in 64-bit
// nanoseconds.
void RecoveryTracker::back_off(Instant now) {
  double seconds = std::chrono::duration<double>(timings_.backoff_base).count() *
                   std::pow(2.0, static_cast<double>(std::min<std::uint32_t>(attempts_, 16)));
  auto delay = std::min(std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
                        timings_.backoff_cap);
  attempts_ += 1;
  action_ = NextAction::Recast;
  deadline_ = now + delay;
}

void RecoveryTracker::on_poll(Instant now, const std::optional<TvAnswer>& answer) {
  if (phase_.is(PhaseKind::ScheduledOff) || phase_.is(PhaseKind::Stopped) || action_ != NextAction::Poll)
    return;

  if (!answer) {
    away_seen_ = true;
    if (phase_.is(PhaseKind::Connecting) || phase_.is(PhaseKind::Casting) ||
        phase_.is_failed(FailKind::StoppedOnTv)) {
      // last_answer_ isn't touched by silence, so the gap grows over successive polls: at 9 s it
      // polls again in 1 s, at 10 s the cast is lost.
      if (now - last_answer_ < timings_.no_answer_limit) {
        poll_after(now, timings_.poll_connecting);
      } else {
        lost(now);
      }
    }
    return;
  }

  last_answer_ = now;
  switch (phase_.kind) {
    case PhaseKind::Failed:
      if (answer->playing_dashboard() && phase_.reason.kind == FailKind::StoppedOnTv) enter_casting(now);
      poll_after(now, timings_.poll_steady);
      break;
    case PhaseKind::Casting:
      if (answer->playing_dashboard()) {
        away_seen_ = false;
        if (open_streams_ > 0 || now - streams_changed_ < timings_.no_stream_limit) {
          poll_after(now, timings_.poll_steady);
        } else {
          lost_stream(now);  // it says it plays, yet has not pulled the stream for a while
        }
      } else if (answer->stopped()) {
        // The order decides: an absence or a broken stream explains the stop before it can be
        // taken for a person's.
        if (away_seen_) {
          lost(now);
        } else if (stream_broke_lately(now)) {
          lost_stream(now);  // it stopped because our stream broke, not because a person said so
        } else if (recast_when_stopped_) {
          lost(now);
          back_off(now);
        } else {
          phase_ = CastPhase::failed(FailKind::StoppedOnTv);
          poll_after(now, timings_.poll_steady);
        }
      } else {
        // away_seen_ stays set here, so silence, TRANSITIONING, then STOPPED still recasts.
        poll_after(now, timings_.poll_steady);
      }
      break;
    case PhaseKind::Connecting:
      if (answer->playing_dashboard()) {
        enter_casting(now);
        poll_after(now, timings_.poll_steady);
      } else if (now - connecting_since_ < timings_.playing_limit) {
        poll_after(now, timings_.poll_connecting);
      } else {
        lost(now);
        back_off(now);
      }
      break;
    case PhaseKind::Reconnecting:
      poll_after(now, timings_.poll_steady);
      break;
    case PhaseKind::ScheduledOff:
    case PhaseKind::Stopped:
      break;
  }
}

void RecoveryTracker::on_recast(Instant now, const RecastOutcome& outcome) {
  if (phase_.is(PhaseKind::ScheduledOff) || phase_.is(PhaseKind::Stopped) || action_ != NextAction::Recast)
    return;
  switch (outcome.kind) {
    case RecastOutcome::Kind::Done:
      recast_afresh_ = false;
      stream_broke_at_.reset();
      // Attempts and first_lost_ are kept, so a television that accepts recasts but never plays is
      // retried ever more slowly.
      phase_ = CastPhase::connecting();
      connecting_since_ = now;
      last_answer_ = now;
      away_seen_ = false;
      refusals_ = 0;
      poll_after(now, timings_.poll_connecting);
      break;
    case RecastOutcome::Kind::Rejected:
      refusals_ += 1;
      if (refusals_ >= timings_.max_refusals) phase_ = CastPhase::failed(FailKind::TvRefused, outcome.words);
      // Runs after failing too, so a refused cast keeps being retried.
      back_off(now);
      break;
    case RecastOutcome::Kind::Unreachable:
      // Guarantees a value for the dereference below. A cast already Failed keeps its reason, so a
      // refusal isn't replaced by TvUnreachable.
      mark_lost_since(now);
      if (now - *first_lost_ >= timings_.unreachable_limit && !phase_.is(PhaseKind::Failed)) {
        phase_ = CastPhase::failed(FailKind::TvUnreachable);
      }
      back_off(now);
      break;
  }
}

void RecoveryTracker::on_schedule(Instant now, const std::optional<std::string>& resumes_at) {
  if (phase_.is(PhaseKind::Stopped)) return;
  if (!resumes_at) {
    if (!phase_.is(PhaseKind::ScheduledOff)) return;
    attempts_ = 0;
    refusals_ = 0;
    away_seen_ = false;
    phase_ = CastPhase::reconnecting();
    // Overwritten rather than kept if set: an older loss would count the hours off towards
    // unreachable_limit.
    first_lost_ = now;
    action_ = NextAction::Recast;
    deadline_ = now;
    return;
  }
  switch (phase_.kind) {
    case PhaseKind::ScheduledOff:
      // Only the text changes; a pending StopTv stays due.
      phase_.resumes_at = *resumes_at;
      break;
    case PhaseKind::Connecting:
    case PhaseKind::Casting:
      phase_ = CastPhase::scheduled_off(*resumes_at);
      action_ = NextAction::StopTv;
      deadline_ = now;
      break;
    case PhaseKind::Reconnecting:
    case PhaseKind::Failed:
      // It is away or was stopped already: nothing to tell it.
      phase_ = CastPhase::scheduled_off(*resumes_at);
      // The action may still be Recast, but on_recast ignores this phase.
      deadline_ = now + kYear;
      break;
    case PhaseKind::Stopped:
      break;
  }
}

void RecoveryTracker::tv_stopped_for_schedule(Instant now) {
  // If the hours began again meanwhile, a recast is due and this late report must not cancel it.
  if (action_ != NextAction::StopTv || !phase_.is(PhaseKind::ScheduledOff)) return;
  action_ = NextAction::Poll;
  deadline_ = now + kYear;
}

void RecoveryTracker::set_streams(Instant now, std::uint64_t count) {
  auto old = open_streams_;
  open_streams_ = count;
  // Restarts the no-stream time on any call, even one that repeats the count.
  streams_changed_ = now;
  // The last stream closing while casting is worth a poll at once.
  if (count == 0 && old > 0 && phase_.is(PhaseKind::Casting) && action_ == NextAction::Poll) {
    deadline_ = std::min(deadline_, now);
  }
}

// Changes nothing by itself; the time matters only when a later poll finds the television stopped.
void RecoveryTracker::stream_broke(Instant now) { stream_broke_at_ = now; }

void RecoveryTracker::address_changed(Instant now) {
  // A television stopped by a person stays stopped.
  if (phase_.is(PhaseKind::Connecting) || phase_.is(PhaseKind::Casting)) {
    lost_stream(now);
  } else if (action_ == NextAction::Recast) {
    recast_afresh_ = true;  // the recast due gives the new address anyway; it mustn't take the old one
  }
}

bool RecoveryTracker::stop() {
  // Must be worked out before the phase is overwritten. A second call finds Stopped and returns
  // false.
  bool tell_tv = phase_.is(PhaseKind::Connecting) || phase_.is(PhaseKind::Casting) ||
                 (phase_.is(PhaseKind::ScheduledOff) && action_ == NextAction::StopTv);
  phase_ = CastPhase::stopped();
  deadline_ += kYear;
  return tell_tv;
}

}  // namespace kirova::recovery
