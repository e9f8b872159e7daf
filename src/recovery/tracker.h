// The cast recovery tracker: a pure state machine that decides, from the clock it is handed and
// from what the television last said, where a cast is and what the engine does next, and when.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "recovery/timings.h"

namespace kirova::recovery {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Stands for "no deadline".
inline constexpr std::chrono::seconds kYear(31536000);

enum class FailKind { StoppedOnTv = 1, TvUnreachable = 2, TvRefused = 3 };

struct FailReason {
  FailKind kind = FailKind::StoppedOnTv;
  std::string message;  // the television's refusal in words; only for TvRefused

  bool operator==(const FailReason&) const = default;
};

enum class PhaseKind {
  Connecting = 1,
  Casting = 2,
  Reconnecting = 3,
  Failed = 4,
  ScheduledOff = 5,
  Stopped = 6
};

// The phase with its payload: `reason` only while Failed, `resumes_at` only while ScheduledOff.
struct CastPhase {
  PhaseKind kind = PhaseKind::Connecting;
  FailReason reason;
  std::string resumes_at;

  static CastPhase connecting() { return {PhaseKind::Connecting, {}, {}}; }
  static CastPhase casting() { return {PhaseKind::Casting, {}, {}}; }
  static CastPhase reconnecting() { return {PhaseKind::Reconnecting, {}, {}}; }
  static CastPhase failed(FailKind kind, std::string message = {}) {
    return {PhaseKind::Failed, {kind, std::move(message)}, {}};
  }
  static CastPhase scheduled_off(std::string resumes_at) {
    return {PhaseKind::ScheduledOff, {}, std::move(resumes_at)};
  }
  static CastPhase stopped() { return {PhaseKind::Stopped, {}, {}}; }

  bool is(PhaseKind k) const { return kind == k; }
  bool is_failed(FailKind k) const { return kind == PhaseKind::Failed && reason.kind == k; }
  bool operator==(const CastPhase&) const = default;
};

enum class NextAction { Poll, Recast, StopTv };

enum class OurStream { Yes, No, CannotTell };

// What a poll learnt; a poll without an answer gives none.
struct TvAnswer {
  std::string state;  // the transport state, "?" when the television named none
  OurStream ours = OurStream::CannotTell;

  bool playing_dashboard() const;
  bool stopped() const;
};

struct RecastOutcome {
  enum class Kind { Done, Rejected, Unreachable };
  Kind kind = Kind::Done;
  std::string words;  // the refusal for people; only for Rejected

  static RecastOutcome done() { return {Kind::Done, {}}; }
  static RecastOutcome rejected(std::string words) { return {Kind::Rejected, std::move(words)}; }
  static RecastOutcome unreachable() { return {Kind::Unreachable, {}}; }
};

class RecoveryTracker {
 public:
  // Connecting, first poll after poll_connecting.
  RecoveryTracker(Instant now, const RecoveryTimings& timings, bool recast_when_stopped);
  // ScheduledOff from the start; nothing is due until the schedule says so.
  static RecoveryTracker new_scheduled_off(Instant now, const RecoveryTimings& timings,
                                           bool recast_when_stopped, std::string resumes_at);

  // `resumes_at` is present while outside the schedule's hours.
  void on_schedule(Instant now, const std::optional<std::string>& resumes_at);
  void on_poll(Instant now, const std::optional<TvAnswer>& answer);
  void on_recast(Instant now, const RecastOutcome& outcome);
  void tv_stopped_for_schedule(Instant now);
  void set_streams(Instant now, std::uint64_t count);
  // Our side of the stream broke: a stream write timed out or the network under it failed, or the
  // process was frozen. A television that stops soon after is recast rather than left stopped.
  void stream_broke(Instant now);
  // The address the television reaches us on changed: the stream it has leads nowhere now, so the
  // cast is given again (with the new address) unless it is already being recast or left alone.
  void address_changed(Instant now);
  // Ends the tracker; true when the television must still be told Stop.
  bool stop();

  void lost(Instant now);
  void back_off(Instant now);

  const CastPhase& phase() const { return phase_; }
  NextAction action() const { return action_; }
  Instant deadline() const { return deadline_; }
  std::uint64_t open_streams() const { return open_streams_; }
  std::uint32_t attempts() const { return attempts_; }
  std::uint32_t refusals() const { return refusals_; }
  std::optional<Instant> first_lost() const { return first_lost_; }
  bool away_seen() const { return away_seen_; }
  // The next recast must give the stream anew (Stop, then the URI and Play) even to a television that
  // says it plays it: the stream it has is known to be dead.
  bool recast_afresh() const { return recast_afresh_; }

 private:
  void enter_casting(Instant now);
  void poll_after(Instant now, std::chrono::nanoseconds delay);
  void mark_lost_since(Instant now);
  void lost_stream(Instant now);
  bool stream_broke_lately(Instant now) const;

  CastPhase phase_;
  RecoveryTimings timings_;
  NextAction action_ = NextAction::Poll;
  Instant deadline_;
  Instant last_answer_;
  Instant connecting_since_;
  Instant streams_changed_;
  std::optional<Instant> first_lost_;
  std::uint64_t open_streams_ = 0;
  std::uint32_t attempts_ = 0;
  std::uint32_t refusals_ = 0;
  bool recast_when_stopped_ = false;
  bool away_seen_ = false;
  std::optional<Instant> stream_broke_at_;
  bool recast_afresh_ = false;
};

}  // namespace kirova::recovery
