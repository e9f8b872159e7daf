// The recovery tracker on a fake clock: every transition of its table, back-off, and the
// sequences where counters and instants carry over between transitions.
#include "recovery/tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace kirova::recovery {

// Each test builds a tracker at some point in its life, feeds it one event or a run of them on a
// hand-moved clock, and compares phase, action and deadline with the expected ones. The
// starting-point functions take the clock by reference and move it, so a test must go on with the
// same clock it handed them. Events are closures that advance the clock first and then call the
// tracker, which lets table rows state a wait and an input together. Deadlines are mostly checked
// as a distance from the clock after the event, so the absolute start time doesn't matter.
void PrintTo(const CastPhase& phase, std::ostream* out) {
  *out << "phase " << static_cast<int>(phase.kind);
  if (phase.kind == PhaseKind::Failed)
    *out << " reason " << static_cast<int>(phase.reason.kind) << " \"" << phase.reason.message << "\"";
  if (phase.kind == PhaseKind::ScheduledOff) *out << " resumes at \"" << phase.resumes_at << "\"";
}

namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Holds the defaults from timings.h, and the numbers in the tests below are worked out from them:
// changing a default there means recalculating the waits and expected deadlines here.
const RecoveryTimings kTimings;

// A monotonic clock the test moves by hand.
struct FakeClock {
  // advance returns the new time, so one expression can both move the clock and hand the tracker
  // the moment after the wait.
  Instant now = Instant() + 1000s;
  Instant advance(nanoseconds by) { return now += by; }
};

// The answers cover the three ways a poll is read. PLAYING with Yes or CannotTell counts as the
// dashboard, since only a definite No rules it out; PLAYING with No counts as stopped, just like
// STOPPED; TRANSITIONING is neither and leaves the phase to the time limits.
const TvAnswer kPlayingOurs{"PLAYING", OurStream::Yes};
const TvAnswer kPlayingUnknown{"PLAYING", OurStream::CannotTell};
const TvAnswer kPlayingOther{"PLAYING", OurStream::No};
const TvAnswer kStopped{"STOPPED", OurStream::CannotTell};
const TvAnswer kTransitioning{"TRANSITIONING", OurStream::CannotTell};
const std::optional<TvAnswer> kNoAnswer;

// Starting points, each reached through the tracker's own operations.
RecoveryTracker connecting(FakeClock& clock) { return RecoveryTracker(clock.now, kTimings, false); }

// The first PLAYING answer takes Connecting to Casting one second in. The open stream matters
// afterwards: without it, a PLAYING answer 30 s or more later would be read as a dead stream and
// end in Reconnecting.
RecoveryTracker casting(FakeClock& clock) {
  auto tracker = connecting(clock);
  tracker.on_poll(clock.advance(1s), kPlayingOurs);
  tracker.set_streams(clock.now, 1);
  return tracker;
}

// Ends in Failed only because the tracker was built with recast_when_stopped false, has seen no
// unanswered poll and no broken stream; any of those would turn the same STOPPED into a recast.
RecoveryTracker failed_stopped_on_tv(FakeClock& clock) {
  auto tracker = casting(clock);
  tracker.on_poll(clock.advance(5s), kStopped);
  return tracker;
}

// The last answer counts from construction, so one unanswered poll at 10 s reaches no_answer_limit
// and the cast is lost. On return the recast is due at once, attempts is 0 and first_lost equals
// clock.now, which later waits are measured from.
RecoveryTracker reconnecting(FakeClock& clock) {
  auto tracker = connecting(clock);
  tracker.on_poll(clock.advance(10s), kNoAnswer);
  return tracker;
}

// The first attempt comes at the very instant of the loss, 0 s in, and only backs off. The second
// comes 120 s after the loss, which meets unreachable_limit. Two back-offs have been used, so the
// next one lasts 4 s.
RecoveryTracker failed_unreachable(FakeClock& clock) {
  auto tracker = reconnecting(clock);
  tracker.on_recast(clock.now, RecastOutcome::unreachable());
  tracker.on_recast(clock.advance(120s), RecastOutcome::unreachable());
  return tracker;
}

// The third refusal reaches max_refusals and fails the cast with the words "no". Back-offs of 1, 2
// and 4 s have been used, so the next one lasts 8 s. The recasts come a second apart although the
// deadlines are later: the tracker checks which action is due, not whether its time has come.
RecoveryTracker failed_refused(FakeClock& clock) {
  auto tracker = reconnecting(clock);
  for (int i = 0; i < 3; ++i) tracker.on_recast(clock.advance(1s), RecastOutcome::rejected("no"));
  return tracker;
}

// No stop is pending here: the action is Poll with a deadline a year off, unlike
// scheduled_off_stopping below.
RecoveryTracker scheduled_off(FakeClock& clock) {
  return RecoveryTracker::new_scheduled_off(clock.now, kTimings, false, "07:00");
}

// Leaving hours while casting makes StopTv due at once, and this state lasts until
// tv_stopped_for_schedule is called.
RecoveryTracker scheduled_off_stopping(FakeClock& clock) {
  auto tracker = casting(clock);
  tracker.on_schedule(clock.advance(1s), "07:00");
  return tracker;
}

using StartFrom = std::function<RecoveryTracker(FakeClock&)>;
using Event = std::function<void(RecoveryTracker&, FakeClock&)>;

// Captures by value, because the closure is kept in the table and runs long after this function's
// parameters are gone. The wait passes before the call, so the tracker sees the time at its end.
Event poll_after(nanoseconds wait, std::optional<TvAnswer> answer) {
  return [=](RecoveryTracker& t, FakeClock& c) { t.on_poll(c.advance(wait), answer); };
}
// Without a wait the outcome arrives at the instant the starting point ended on, which for
// reconnecting is the instant of the loss.
Event recast(RecastOutcome outcome, nanoseconds wait = 0s) {
  return [=](RecoveryTracker& t, FakeClock& c) { t.on_recast(c.advance(wait), outcome); };
}
// A second always passes first. Where the tracker leaves its deadline alone, the row therefore
// expects one second less: casting had 5 s to go and shows 4 s, scheduled off shows kYear - 1s.
Event schedule(std::optional<std::string> resumes_at) {
  return [=](RecoveryTracker& t, FakeClock& c) { t.on_schedule(c.advance(1s), resumes_at); };
}

// One row of the table: from brings the tracker to the state under test, event is the single step
// being checked, and the last three fields are what must hold after it.
struct Transition {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  StartFrom from;
  Event event;
  CastPhase phase;
  NextAction action;
  nanoseconds due;  // deadline − now after the event
};

// Makes a failing row show its name; otherwise googletest would fall back on dumping the struct's
// bytes.
void PrintTo(const Transition& row, std::ostream* out) { *out << row.name; }

// The wait when no attempt has been counted yet: backoff_base times 2^0. Rows that expect it went
// through back_off, while rows that expect 0s with Recast were lost without it.
const nanoseconds kBackOffFirst = 1s;

class TrackerTable : public testing::TestWithParam<Transition> {};

TEST_P(TrackerTable, Transition) {
  const auto& row = GetParam();
  FakeClock clock;
  // The starting point may move the clock by seconds or minutes, so the event must run on this
  // same clock and the remaining time be taken from it afterwards.
  auto tracker = row.from(clock);
  row.event(tracker, clock);
  EXPECT_EQ(tracker.phase(), row.phase);
  EXPECT_EQ(tracker.action(), row.action);
  EXPECT_EQ(tracker.deadline() - clock.now, row.due);
}

// Must stay below the answer constants: objects in one source file are initialized from top to
// bottom, and the rows copy those answers while the table is built. Many rows come in pairs on
// either side of a limit, such as 9 s and 10 s without an answer or 119 s and 120 s unreachable,
// because a limit counts as reached when the time equals it.
const Transition kTransitions[] = {
    {"StartInsideHours", connecting, [](RecoveryTracker&, FakeClock&) {}, CastPhase::connecting(),
     NextAction::Poll, 1s},
    {"StartOutsideHours", scheduled_off, [](RecoveryTracker&, FakeClock&) {},
     CastPhase::scheduled_off("07:00"), NextAction::Poll, kYear},
    {"ConnectingSeesDashboard", connecting, poll_after(1s, kPlayingUnknown), CastPhase::casting(),
     NextAction::Poll, 5s},
    {"ConnectingOtherAnswerEarly", connecting, poll_after(59s, kTransitioning), CastPhase::connecting(),
     NextAction::Poll, 1s},
    {"ConnectingPlayingSomethingElse", connecting, poll_after(1s, kPlayingOther), CastPhase::connecting(),
     NextAction::Poll, 1s},
    {"ConnectingOtherAnswerTooLong", connecting, poll_after(60s, kStopped), CastPhase::reconnecting(),
     NextAction::Recast, kBackOffFirst},
    {"ConnectingNoAnswerRecently", connecting, poll_after(9s, kNoAnswer), CastPhase::connecting(),
     NextAction::Poll, 1s},
    {"ConnectingNoAnswerTooLong", connecting, poll_after(10s, kNoAnswer), CastPhase::reconnecting(),
     NextAction::Recast, 0s},
    {"CastingNoAnswerRecently", casting, poll_after(9s, kNoAnswer), CastPhase::casting(), NextAction::Poll,
     1s},
    {"CastingNoAnswerTooLong", casting, poll_after(10s, kNoAnswer), CastPhase::reconnecting(),
     NextAction::Recast, 0s},
    {"CastingDashboardWithStream", casting, poll_after(100s, kPlayingOurs), CastPhase::casting(),
     NextAction::Poll, 5s},
    {"CastingDashboardStreamCountRecent",
     [](FakeClock& c) {
       auto t = casting(c);
       // The count drops to zero one second into casting, and the no-stream time runs from here.
       // After 29 s it is still under the 30 s limit, so the PLAYING answer is believed.
       t.set_streams(c.advance(1s), 0);
       return t;
     },
     poll_after(29s, kPlayingOurs), CastPhase::casting(), NextAction::Poll, 5s},
    {"CastingDashboardNoStreamTooLong",
     [](FakeClock& c) {
       auto t = casting(c);
       // The same start as the row above, but the poll comes 30 s after the count dropped, which
       // meets the limit: the television says it plays yet takes no stream.
       t.set_streams(c.advance(1s), 0);
       return t;
     },
     poll_after(30s, kPlayingOurs), CastPhase::reconnecting(), NextAction::Recast, 0s},
    {"CastingStoppedAfterUnansweredPoll",
     [](FakeClock& c) {
       auto t = casting(c);
       // Five seconds is below the 10 s limit, so the phase stays Casting, but the tracker
       // remembers that the television was away. The STOPPED that follows is then put down to the
       // absence and recast at once.
       t.on_poll(c.advance(5s), kNoAnswer);
       return t;
     },
     poll_after(1s, kStopped), CastPhase::reconnecting(), NextAction::Recast, 0s},
    {"CastingStoppedRecastWhenStopped",
     [](FakeClock& c) {
       // Built directly because the shared starting points all pass false for recast_when_stopped.
       // With true, a plain STOPPED is recast after the 1 s back-off instead of ending in Failed.
       RecoveryTracker t(c.now, kTimings, true);
       t.on_poll(c.advance(1s), kPlayingOurs);
       return t;
     },
     poll_after(5s, kStopped), CastPhase::reconnecting(), NextAction::Recast, kBackOffFirst},
    {"CastingStopped", casting, poll_after(5s, kStopped), CastPhase::failed(FailKind::StoppedOnTv),
     NextAction::Poll, 5s},
    {"CastingPausedCountsAsStopped", casting,
     poll_after(5s, TvAnswer{"PAUSED_PLAYBACK", OurStream::CannotTell}),
     CastPhase::failed(FailKind::StoppedOnTv), NextAction::Poll, 5s},
    {"CastingPlayingOtherCountsAsStopped", casting, poll_after(5s, kPlayingOther),
     CastPhase::failed(FailKind::StoppedOnTv), NextAction::Poll, 5s},
    {"CastingOtherAnswer", casting, poll_after(5s, kTransitioning), CastPhase::casting(), NextAction::Poll,
     5s},
    {"StoppedOnTvSeesDashboard", failed_stopped_on_tv, poll_after(5s, kPlayingOurs), CastPhase::casting(),
     NextAction::Poll, 5s},
    {"StoppedOnTvOtherAnswer", failed_stopped_on_tv, poll_after(5s, kStopped),
     CastPhase::failed(FailKind::StoppedOnTv), NextAction::Poll, 5s},
    {"StoppedOnTvNoAnswerRecently", failed_stopped_on_tv, poll_after(9s, kNoAnswer),
     CastPhase::failed(FailKind::StoppedOnTv), NextAction::Poll, 1s},
    {"StoppedOnTvNoAnswerTooLong", failed_stopped_on_tv, poll_after(10s, kNoAnswer),
     CastPhase::reconnecting(), NextAction::Recast, 0s},
    {"ReconnectingDone", reconnecting, recast(RecastOutcome::done()), CastPhase::connecting(),
     NextAction::Poll, 1s},
    {"UnreachableDone", failed_unreachable, recast(RecastOutcome::done()), CastPhase::connecting(),
     NextAction::Poll, 1s},
    {"RefusedDone", failed_refused, recast(RecastOutcome::done()), CastPhase::connecting(), NextAction::Poll,
     1s},
    {"ReconnectingFirstRefusal", reconnecting, recast(RecastOutcome::rejected("no")),
     CastPhase::reconnecting(), NextAction::Recast, kBackOffFirst},
    {"ReconnectingThirdRefusal",
     [](FakeClock& c) {
       auto t = reconnecting(c);
       // Two refusals leave refusals at 2 and attempts at 2. The row's event is the third, so the
       // phase takes that refusal's words and the wait is 2^2 = 4 s.
       t.on_recast(c.now, RecastOutcome::rejected("first"));
       t.on_recast(c.advance(1s), RecastOutcome::rejected("second"));
       return t;
     },
     recast(RecastOutcome::rejected("Your TV said no (714)"), 2s),
     CastPhase::failed(FailKind::TvRefused, "Your TV said no (714)"), NextAction::Recast, 4s},
    {"RefusedAgainReplacesWords", failed_refused, recast(RecastOutcome::rejected("later"), 4s),
     CastPhase::failed(FailKind::TvRefused, "later"), NextAction::Recast, 8s},
    {"ReconnectingUnreachableEarly", reconnecting, recast(RecastOutcome::unreachable(), 119s),
     CastPhase::reconnecting(), NextAction::Recast, kBackOffFirst},
    {"ReconnectingUnreachableTooLong", reconnecting, recast(RecastOutcome::unreachable(), 120s),
     CastPhase::failed(FailKind::TvUnreachable), NextAction::Recast, kBackOffFirst},
    {"RefusedThenUnreachableStaysRefused", failed_refused, recast(RecastOutcome::unreachable(), 200s),
     CastPhase::failed(FailKind::TvRefused, "no"), NextAction::Recast, 8s},
    {"UnreachableStaysUnreachable", failed_unreachable, recast(RecastOutcome::unreachable(), 2s),
     CastPhase::failed(FailKind::TvUnreachable), NextAction::Recast, 4s},
    {"ConnectingLeavesHours", connecting, schedule("07:00"), CastPhase::scheduled_off("07:00"),
     NextAction::StopTv, 0s},
    {"CastingLeavesHours", casting, schedule("07:00"), CastPhase::scheduled_off("07:00"), NextAction::StopTv,
     0s},
    {"ScheduleStopDone", scheduled_off_stopping,
     [](RecoveryTracker& t, FakeClock& c) { t.tv_stopped_for_schedule(c.advance(1s)); },
     CastPhase::scheduled_off("07:00"), NextAction::Poll, kYear},
    {"ReconnectingLeavesHours", reconnecting, schedule("07:00"), CastPhase::scheduled_off("07:00"),
     NextAction::Recast, kYear},
    {"FailedLeavesHours", failed_stopped_on_tv, schedule("07:00"), CastPhase::scheduled_off("07:00"),
     NextAction::Poll, kYear},
    {"StillOutsideHours", scheduled_off, schedule("08:00"), CastPhase::scheduled_off("08:00"),
     NextAction::Poll, kYear - 1s},
    {"HoursBeginAgain", scheduled_off, schedule(std::nullopt), CastPhase::reconnecting(), NextAction::Recast,
     0s},
    {"CastingInsideHoursStays", casting, schedule(std::nullopt), CastPhase::casting(), NextAction::Poll, 4s},
};

// Names each case after its row instead of by index, so adding a row in the middle doesn't rename
// the others.
INSTANTIATE_TEST_SUITE_P(Recovery, TrackerTable, testing::ValuesIn(kTransitions),
                         [](const testing::TestParamInfo<Transition>& info) { return info.param.name; });

// Observations that do not fit the phase or the pending action are dropped untouched.
TEST(Tracker, IgnoresObservationsThatDoNotFitTheAction) {
  // One clock serves all the cases and keeps running from one to the next; each tracker is built
  // at the current time, so only differences count.
  FakeClock clock;
  struct Case {
    const char* name;
    StartFrom from;
    Event event;
  };
  const Case cases[] = {
      {"poll while a recast is due", reconnecting, poll_after(1s, kPlayingOurs)},
      {"recast outcome while a poll is due", casting, recast(RecastOutcome::done(), 1s)},
      {"poll while scheduled off", scheduled_off, poll_after(1s, kNoAnswer)},
      {"recast while scheduled off", scheduled_off, recast(RecastOutcome::done(), 1s)},
      {"schedule stop not pending", casting,
       [](RecoveryTracker& t, FakeClock& c) { t.tv_stopped_for_schedule(c.advance(1s)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tracker = c.from(clock);
    // auto copies the phase although the getter returns a reference; a reference would follow the
    // tracker and compare the phase with itself.
    auto phase = tracker.phase();
    auto action = tracker.action();
    auto deadline = tracker.deadline();
    auto attempts = tracker.attempts();
    c.event(tracker, clock);
    EXPECT_EQ(tracker.phase(), phase);
    EXPECT_EQ(tracker.action(), action);
    EXPECT_EQ(tracker.deadline(), deadline);
    EXPECT_EQ(tracker.attempts(), attempts);
  }
}

TEST(Tracker, BackOffDoublesUpToTheCap) {
  FakeClock clock;
  auto tracker = reconnecting(clock);
  // The base doubles from 1 s to 16 s; the sixth step would be 32 s and is held at the 30 s cap
  // from then on.
  const std::vector<nanoseconds> expected = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Read before the call, since back_off uses the count as its exponent and raises it
    // afterwards.
    EXPECT_EQ(tracker.attempts(), i);
    tracker.back_off(clock.now);
    EXPECT_EQ(tracker.deadline() - clock.now, expected[i]) << "attempt " << i;
  }
  // Far past 16 doublings the exponent stops growing; the cap still holds.
  for (int i = 0; i < 40; ++i) tracker.back_off(clock.now);
  EXPECT_EQ(tracker.deadline() - clock.now, 30s);

  // The cap is put far above 2^16 ms, about 65.5 s, so that the limit on the exponent shows by
  // itself. With the default timings the 30 s cap would hide it.
  RecoveryTimings small;
  small.backoff_base = 1ms;
  small.backoff_cap = 1000s;
  RecoveryTracker fine(clock.now, small, false);
  // Attempts runs from 0 to 19, and the 17th call is the first to use exponent 16. Without the
  // limit, the last wait would be 2^19 ms, about 524 s.
  for (int i = 0; i < 20; ++i) fine.back_off(clock.now);
  EXPECT_EQ(fine.deadline() - clock.now, 65536ms);  // 2^16 ms: the exponent is capped at 16
}

TEST(Tracker, AttemptsSurviveDoneAndResetOnlyWhenCastingOrLeavingScheduledOff) {
  FakeClock clock;
  auto tracker = connecting(clock);
  // A television that takes the stream but never reports PLAYING.
  tracker.on_poll(clock.advance(60s), kTransitioning);
  EXPECT_EQ(tracker.phase(), CastPhase::reconnecting());
  // The limit of 60 s was reached, so the loss went through back_off and counted one attempt.
  EXPECT_EQ(tracker.attempts(), 1u);
  tracker.on_recast(clock.advance(1s), RecastOutcome::done());
  EXPECT_EQ(tracker.phase(), CastPhase::connecting());
  EXPECT_EQ(tracker.attempts(), 1u);
  // Connected anew: the 60 s count from the Done, not from the start.
  tracker.on_poll(clock.advance(59s), kTransitioning);
  EXPECT_EQ(tracker.phase(), CastPhase::connecting());
  tracker.on_poll(clock.advance(1s), kTransitioning);
  EXPECT_EQ(tracker.phase(), CastPhase::reconnecting());
  EXPECT_EQ(tracker.attempts(), 2u);
  // The second failure to reach PLAYING waits 2 s rather than 1 s, because the count outlived the
  // successful recast in between.
  EXPECT_EQ(tracker.deadline() - clock.now, 2s);
  tracker.on_recast(clock.advance(2s), RecastOutcome::done());
  tracker.on_poll(clock.advance(1s), kPlayingOurs);
  EXPECT_EQ(tracker.phase(), CastPhase::casting());
  // Only here has the television really played, so both the attempts and the time of the loss are
  // forgotten.
  EXPECT_EQ(tracker.attempts(), 0u);
  EXPECT_FALSE(tracker.first_lost());

  auto off = scheduled_off(clock);
  // back_off doesn't look at the phase, so it raises attempts to 1 even while scheduled off. That
  // gives the return of the hours something to clear.
  off.back_off(clock.now);
  off.on_schedule(clock.advance(1s), std::nullopt);
  EXPECT_EQ(off.attempts(), 0u);
  EXPECT_EQ(off.first_lost(), clock.now);
}

TEST(Tracker, RefusalsCountFromOneAfterADone) {
  FakeClock clock;
  auto tracker = reconnecting(clock);
  tracker.on_recast(clock.now, RecastOutcome::rejected("a"));
  tracker.on_recast(clock.advance(1s), RecastOutcome::rejected("b"));
  // One below max_refusals, so the cast isn't Failed yet.
  EXPECT_EQ(tracker.refusals(), 2u);
  tracker.on_recast(clock.advance(2s), RecastOutcome::done());
  EXPECT_EQ(tracker.refusals(), 0u);
  tracker.on_poll(clock.advance(11s), kNoAnswer);  // lost again
  tracker.on_recast(clock.now, RecastOutcome::rejected("c"));
  tracker.on_recast(clock.advance(1s), RecastOutcome::rejected("d"));
  // If the Done hadn't cleared the count, "c" would have been the third refusal and the cast would
  // have failed.
  EXPECT_EQ(tracker.refusals(), 2u);
  EXPECT_EQ(tracker.phase(), CastPhase::reconnecting());
}

TEST(Tracker, FirstLostIsKeptAcrossDoneUntilPlaying) {
  FakeClock clock;
  auto tracker = reconnecting(clock);
  auto lost_at = clock.now;
  tracker.on_recast(clock.advance(60s), RecastOutcome::done());
  // Ten seconds after the Done, 70 s after the first loss. The second loss must not move
  // first_lost.
  tracker.on_poll(clock.advance(10s), kNoAnswer);  // away again before it played
  EXPECT_EQ(tracker.first_lost(), lost_at);
  // This is 60 + 10 + 50 = 120 s after the first loss, which meets unreachable_limit. Counted from
  // the second loss it would be 50 s and the phase would still be Reconnecting.
  tracker.on_recast(clock.advance(50s), RecastOutcome::unreachable());
  EXPECT_EQ(tracker.phase(), CastPhase::failed(FailKind::TvUnreachable));
}

TEST(Tracker, LastStreamClosingPollsAtOnceAndOpeningMovesNothing) {
  FakeClock clock;
  auto tracker = casting(clock);
  tracker.on_poll(clock.advance(5s), kPlayingOurs);
  // The next poll is due 5 s from here. The three changes below come 1, 2 and 3 s later, so the
  // last one finds 2 s still to go and brings the poll forward.
  auto due = tracker.deadline();
  tracker.set_streams(clock.advance(1s), 2);
  EXPECT_EQ(tracker.deadline(), due);
  tracker.set_streams(clock.advance(1s), 1);
  EXPECT_EQ(tracker.deadline(), due);
  tracker.set_streams(clock.advance(1s), 0);
  EXPECT_EQ(tracker.deadline(), clock.now);
  EXPECT_EQ(tracker.open_streams(), 0u);

  // Not while connecting.
  auto early = connecting(clock);
  early.set_streams(clock.now, 1);
  early.set_streams(clock.advance(100ms), 0);
  // Still the first poll at 1 s, less the 100 ms that passed; only Casting brings a poll forward.
  EXPECT_EQ(early.deadline() - clock.now, 900ms);
}

TEST(Tracker, ShortAbsenceThenStoppedRecastsAtOnce) {
  FakeClock clock;
  auto tracker = casting(clock);
  // The gap since the last answer grows to 5 s, half the limit, so the cast isn't lost by silence
  // alone; what remains is the note that the television was away.
  for (int i = 0; i < 5; ++i) tracker.on_poll(clock.advance(1s), kNoAnswer);
  EXPECT_EQ(tracker.phase(), CastPhase::casting());
  tracker.on_poll(clock.advance(1s), kStopped);
  EXPECT_EQ(tracker.phase(), CastPhase::reconnecting());
  EXPECT_EQ(tracker.action(), NextAction::Recast);
  EXPECT_EQ(tracker.deadline(), clock.now);
}

// A television that stops because our side of the stream broke (a write timed out, the network moved,
// the process was frozen) is given the stream again; one stopped while the stream flowed is a person's
// Stop and stays stopped.
TEST(Tracker, StoppedAfterOurStreamBrokeRecastsAfresh) {
  struct Case {
    const char* name;
    nanoseconds broke_before_stop;  // negative: the stream never broke
    bool recast;
  };
  // The window is 60 s and the end is outside it: 2 s and 20 s give a recast, 61 s leaves the cast
  // stopped. With 20 s, a PLAYING answer falls at 10 s and must not wipe out the memory of the
  // break.
  const Case cases[] = {
      {"stream never broke", -1s, false},
      {"broke just before", 2s, true},
      {"broke with a PLAYING answer between", 20s, true},
      {"broke long before", 61s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    auto tracker = casting(clock);
    if (c.broke_before_stop >= 0s) {
      tracker.stream_broke(clock.now);
      // An answer halfway, well inside the limits, which keeps the phase Casting until the stop.
      tracker.on_poll(clock.advance(c.broke_before_stop / 2), kPlayingOurs);
      clock.advance(c.broke_before_stop - c.broke_before_stop / 2);
    }
    tracker.on_poll(clock.advance(0s), kStopped);
    if (c.recast) {
      EXPECT_EQ(tracker.phase(), CastPhase::reconnecting());
      EXPECT_EQ(tracker.action(), NextAction::Recast);
      EXPECT_EQ(tracker.deadline(), clock.now);
      EXPECT_TRUE(tracker.recast_afresh());
      tracker.on_recast(clock.advance(1s), RecastOutcome::done());
      // The Done clears the time of the break as well as the flag. In the 2 s case the next
      // STOPPED comes 9 s after the break, so a break still remembered would cause another recast.
      EXPECT_FALSE(tracker.recast_afresh());
      // Once given again, a later Stop is the person's.
      tracker.on_poll(clock.advance(1s), kPlayingOurs);
      tracker.on_poll(clock.advance(5s), kStopped);
      EXPECT_EQ(tracker.phase(), CastPhase::failed(FailKind::StoppedOnTv));
    } else {
      EXPECT_EQ(tracker.phase(), CastPhase::failed(FailKind::StoppedOnTv));
      EXPECT_FALSE(tracker.recast_afresh());
    }
  }
}

// A television that says it plays our stream but takes none of it, and a move of our address, need the
// stream given anew: the recast must not take "already plays it" for an answer.
TEST(Tracker, DeadStreamsAndNewAddressesRecastAfresh) {
  FakeClock clock;
  auto hung = casting(clock);
  hung.set_streams(clock.advance(1s), 0);
  // The count has been zero for 31 s, just past no_stream_limit, so PLAYING is no longer believed.
  hung.on_poll(clock.advance(31s), kPlayingOurs);
  EXPECT_EQ(hung.phase(), CastPhase::reconnecting());
  EXPECT_TRUE(hung.recast_afresh());

  struct Case {
    const char* name;
    StartFrom from;
    CastPhase phase;
    bool afresh;
  };
  // What decides is the phase or a recast already due. Connecting and casting are lost on the
  // spot, reconnecting keeps its phase and only gains the flag, and the last two have a Poll
  // pending and are left alone.
  const Case cases[] = {
      {"casting", casting, CastPhase::reconnecting(), true},
      {"connecting", connecting, CastPhase::reconnecting(), true},
      {"reconnecting", reconnecting, CastPhase::reconnecting(), true},
      {"stopped on the tv by a person", failed_stopped_on_tv, CastPhase::failed(FailKind::StoppedOnTv),
       false},
      {"scheduled off", scheduled_off, CastPhase::scheduled_off("07:00"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tracker = c.from(clock);
    tracker.address_changed(clock.advance(1s));
    EXPECT_EQ(tracker.phase(), c.phase);
    EXPECT_EQ(tracker.recast_afresh(), c.afresh);
    if (c.phase == CastPhase::reconnecting()) {
      EXPECT_EQ(tracker.action(), NextAction::Recast);
      // An upper bound, because the rows differ: connecting and casting become due now, while
      // reconnecting keeps the deadline it had a second earlier.
      EXPECT_LE(tracker.deadline(), clock.now + 1s);
    }
  }
}

TEST(Tracker, HoursBeginningAfterStoppedOnTvRecastsByItself) {
  FakeClock clock;
  auto tracker = failed_stopped_on_tv(clock);
  tracker.on_schedule(clock.advance(1s), "07:00");
  EXPECT_EQ(tracker.phase(), CastPhase::scheduled_off("07:00"));
  // Going out of hours replaced the Failed phase, so nothing is left of the person's stop, and the
  // return of the hours starts a recast without anyone asking.
  tracker.on_schedule(clock.advance(3600s), std::nullopt);
  EXPECT_EQ(tracker.phase(), CastPhase::reconnecting());
  EXPECT_EQ(tracker.action(), NextAction::Recast);
  tracker.on_recast(clock.advance(1s), RecastOutcome::done());
  EXPECT_EQ(tracker.phase(), CastPhase::connecting());
}

TEST(Tracker, StopSaysWhetherTheTelevisionMustBeToldStop) {
  struct Case {
    const char* name;
    StartFrom from;
    bool tell_tv;
  };
  // The television must be told while it may still hold the stream: connecting, casting, or with a
  // schedule stop not yet reported as done. In the other states it is away, has stopped or was
  // already told.
  const Case cases[] = {
      {"connecting", connecting, true},
      {"casting", casting, true},
      {"reconnecting", reconnecting, false},
      {"failed stopped on tv", failed_stopped_on_tv, false},
      {"failed unreachable", failed_unreachable, false},
      {"scheduled off, stop pending", scheduled_off_stopping, true},
      {"scheduled off, stop sent",
       [](FakeClock& c) {
         auto t = scheduled_off_stopping(c);
         t.tv_stopped_for_schedule(c.now);
         return t;
       },
       false},
      {"scheduled off from the start", scheduled_off, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    auto tracker = c.from(clock);
    // Taken before stop, which pushes the existing deadline back by a year rather than counting a
    // year from now.
    auto deadline = tracker.deadline();
    EXPECT_EQ(tracker.stop(), c.tell_tv);
    EXPECT_EQ(tracker.phase(), CastPhase::stopped());
    EXPECT_EQ(tracker.deadline(), deadline + kYear);
    // Stopped is final.
    EXPECT_FALSE(tracker.stop());
    // These try both directions of the schedule, a PLAYING answer and a finished recast; any one
    // of them could otherwise bring the cast back.
    tracker.on_schedule(clock.advance(1s), std::nullopt);
    tracker.on_schedule(clock.advance(1s), "07:00");
    tracker.on_poll(clock.advance(1s), kPlayingOurs);
    tracker.on_recast(clock.advance(1s), RecastOutcome::done());
    EXPECT_EQ(tracker.phase(), CastPhase::stopped());
  }
}

}  // namespace
}  // namespace kirova::recovery
