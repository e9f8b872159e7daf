// Starting, watching and stopping the cast on the fake engine: interleaved starts, stops during a start,
// refused starts, the connect timer and the phase table, toggling, and the stop chain's order.
#include "controller_fixture.h"

namespace kirova::models {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Phase = CastSnapshot::Phase;

using CastTest = ControllerTest;

TEST_F(CastTest, ASecondCastAbandonsTheFirstAndStopsItsLateSession) {
  make();
  auto a_returned = call(controller->cast_to(tv_a));
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  auto b_returned = call(controller->cast_to(tv_b));
  settle();
  ASSERT_EQ(engine->starts.size(), 2u) << "B waits only for the stops chained before it, not for A's start";
  EXPECT_EQ(controller->active_tv(), tv_b);

  auto b = engine->answer_start(1);
  settle();
  EXPECT_TRUE(*b_returned);
  EXPECT_FALSE(*a_returned);
  EXPECT_EQ(controller->session(), b);

  auto a = engine->answer_start(0);
  settle();
  EXPECT_TRUE(*a_returned);
  EXPECT_EQ(a->stops, 1) << "the abandoned start's session is stopped";
  EXPECT_EQ(b->stops, 0);
  EXPECT_EQ(controller->active_tv(), tv_b);
  EXPECT_EQ(controller->active_state(), CastState::connecting());
}

TEST_F(CastTest, StopDuringAStartReturnsOnlyAfterTheStartedSessionIsStopped) {
  make();
  call(controller->cast_to(tv_a));
  settle();
  auto stopped = call(controller->stop());
  EXPECT_EQ(controller->active_state(), CastState::idle());
  EXPECT_FALSE(controller->active_tv());
  settle();
  EXPECT_FALSE(*stopped);
  auto session = engine->answer_start();
  settle();
  EXPECT_EQ(session->stops, 1);
  EXPECT_TRUE(*stopped);
  EXPECT_FALSE(controller->session());
}

TEST_F(CastTest, ARefusedStartIsRecordedAgainstItsTelevisionUntilTheNextCast) {
  make();
  auto returned = call(controller->cast_to(tv_a));
  settle();
  engine->refuse_start("The TV refused the stream");
  settle();
  EXPECT_TRUE(*returned);
  EXPECT_EQ(controller->active_state(), CastState::idle());
  EXPECT_FALSE(controller->active_tv());
  EXPECT_EQ(controller->state(tv_a), CastState::failed(CastFailure::engine("The TV refused the stream")));
  EXPECT_EQ(controller->state(tv_b), CastState::idle());
  call(controller->cast_to(tv_b));
  EXPECT_EQ(controller->state(tv_a), CastState::idle()) << "any new cast forgets the failure";
}

TEST_F(CastTest, CastingToAnUnlistedTelevisionListsItInOrderAndStoresIt) {
  store->set_last_tv(tv_a);
  make();
  start(tv_b);
  EXPECT_EQ(controller->tvs(), (std::vector<TV>{tv_b, tv_a}));
  EXPECT_EQ(store->last_tv(), tv_b);
}

// A firewall rule names one port: each cast asks for the last one's, and keeps the one it got.
TEST_F(CastTest, EachCastAsksForTheLastCastsStreamPort) {
  make();
  call(controller->cast_to(tv_a));
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts[0].port, 0) << "nothing kept yet: any port";
  engine->answer_start();
  settle();
  EXPECT_EQ(store->stream_port(), 40000);

  call(controller->cast_to(tv_b));
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts[0].port, 40000);
  engine->busy_ports = {40000};
  engine->any_port = 40001;
  engine->answer_start();
  settle();
  EXPECT_EQ(store->stream_port(), 40001) << "the port it was given once the kept one was taken";
}

TEST_F(CastTest, AStartThatNeverPlaysIsGivenUpAfterTheConnectTimeout) {
  make();
  auto session = start(tv_a);
  session->snapshot.phase = Phase::connecting();
  clock->advance(seconds(59));
  EXPECT_EQ(controller->active_state(), CastState::connecting());
  clock->advance(seconds(1));
  EXPECT_EQ(controller->active_state(), CastState::idle());
  EXPECT_EQ(controller->state(tv_a), CastState::failed(CastFailure::did_not_start()));
  EXPECT_EQ(session->stops, 1);
  EXPECT_EQ(clock->sleepers(), 0u) << "the status loop ended with the teardown";
}

TEST_F(CastTest, RecoveringReadingsPushTheConnectTimerForward) {
  make();
  auto session = start(tv_a);
  session->snapshot.phase = Phase::recovering(Recovery::reconnecting());
  clock->advance(seconds(100));
  EXPECT_EQ(controller->active_state(), CastState::recovering(Recovery::reconnecting()));
  session->snapshot.phase = Phase::connecting();
  clock->advance(seconds(59));
  EXPECT_EQ(controller->active_state(), CastState::connecting());
  clock->advance(seconds(1));
  EXPECT_EQ(controller->state(tv_a), CastState::failed(CastFailure::did_not_start()));
}

TEST_F(CastTest, OnceSeenCastingOrStoppedOnTheTvTheCastIsNeverGivenUpForConnecting) {
  for (auto first :
       {Phase::casting(), Phase::recovering(Recovery::stopped_on_tv()), Phase::scheduled_off("07:00")}) {
    make();
    auto session = start(tv_a);
    session->snapshot.phase = first;
    clock->advance(seconds(1));
    session->snapshot.phase = Phase::connecting();
    clock->advance(seconds(600));
    EXPECT_EQ(controller->active_state(), CastState::connecting());
    EXPECT_EQ(session->stops, 0);
    controller.reset();
    settle();
  }
}

TEST_F(CastTest, PhasesMapToStates) {
  const std::pair<Phase, CastState> cases[] = {
      {Phase::casting(), CastState::casting()},
      {Phase::scheduled_off("7:00 AM"), CastState::scheduled_off("7:00 AM")},
      {Phase::recovering(Recovery::tv_refused("busy")), CastState::recovering(Recovery::tv_refused("busy"))},
      {Phase::recovering(Recovery::tv_unreachable()), CastState::recovering(Recovery::tv_unreachable())},
  };
  make();
  auto session = start(tv_a);
  for (const auto& [phase, state] : cases) {
    session->snapshot.phase = phase;
    clock->advance(seconds(1));
    EXPECT_EQ(controller->active_state(), state);
  }
}

TEST_F(CastTest, AnEndedCastIsTvStoppedOnlyWhenItWasCasting) {
  const std::pair<Phase, CastFailure> cases[] = {
      {Phase::casting(), CastFailure::tv_stopped()},
      {Phase::recovering(Recovery::reconnecting()), CastFailure::did_not_start()},
      {Phase::connecting(), CastFailure::did_not_start()},
  };
  for (const auto& [before, reason] : cases) {
    make();
    auto session = start(tv_a);
    session->snapshot.phase = before;
    clock->advance(seconds(1));
    session->snapshot.phase = Phase::stopped();
    clock->advance(seconds(1));
    EXPECT_FALSE(controller->active_tv());
    EXPECT_EQ(controller->state(tv_a), CastState::failed(reason));
    EXPECT_EQ(session->stops, 1);
    controller.reset();
    settle();
  }
}

TEST_F(CastTest, ToggleCastsAgainOnlyWhenTheRemoteStoppedIt) {
  make();
  auto session = start(tv_a);
  session->snapshot.phase = Phase::recovering(Recovery::stopped_on_tv());
  clock->advance(seconds(1));
  call(controller->toggle(tv_a));
  settle();
  EXPECT_EQ(session->stops, 1);
  ASSERT_EQ(engine->starts.size(), 1u) << "a click on a television stopped from its remote casts again";
  auto again = engine->answer_start();
  settle();
  EXPECT_EQ(controller->active_state(), CastState::connecting());
  auto stopped = call(controller->toggle(tv_a));
  settle();
  EXPECT_TRUE(*stopped);
  EXPECT_EQ(again->stops, 1);
  EXPECT_FALSE(controller->active_tv());
}

TEST_F(CastTest, StopWithNothingRunningChangesNothing) {
  make();
  int changes = 0;
  QObject::connect(controller.get(), &CastController::active_state_changed, [&] { ++changes; });
  auto stopped = call(controller->stop());
  settle();
  EXPECT_TRUE(*stopped);
  EXPECT_EQ(changes, 0);
}

TEST_F(CastTest, StopsRunOneAfterAnotherAndANewStartWaitsForThem) {
  // A session whose stop is slow: the next start must not reach the engine before it has finished.
  struct SlowStop final : FakeCastSession {
    testing::VoidReply reply;
    QCoro::Task<EngineResult<void>> stop() override {
      ++stops;
      auto r = reply;
      auto result = co_await r.result();
      co_return result;
    }
  };
  make();
  auto returned = call(controller->cast_to(tv_a));
  settle();
  auto slow = std::make_shared<SlowStop>();
  engine->starts.front().reply.complete(StartedCast{slow});
  engine->starts.pop_front();
  settle();
  ASSERT_TRUE(*returned);
  call(controller->cast_to(tv_b));
  settle();
  EXPECT_EQ(slow->stops, 1);
  EXPECT_TRUE(engine->starts.empty()) << "B's start waits for A's stop";
  slow->reply.complete(EngineResult<void>{});
  settle();
  EXPECT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts.front().tv, tv_b);
}

}  // namespace
}  // namespace kirova::models
