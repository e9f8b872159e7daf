// Keeping the cast in step: what a pass sends and in which order, refused items and their errors,
// coalesced requests, removed data keys, and passes that start over when the session is let go.
#include "controller_fixture.h"

namespace kirova::models {
namespace {

using Strings = std::vector<std::string>;
using SyncTest = ControllerTest;

TEST_F(SyncTest, WithoutACastNothingIsSent) {
  make();
  controller->set_showing(Showing{"home", std::nullopt, {}});
  auto returned = call(controller->sync());
  EXPECT_TRUE(*returned);
  EXPECT_TRUE(engine->starts.empty());
}

TEST_F(SyncTest, TheFirstPassAfterAStartSendsEveryDataKeyInOrder) {
  make();
  call(controller->set_data("weather", R"({"t":1})"));
  call(controller->set_data("calendar", R"({"e":[]})"));
  settle();
  auto session = start(tv_a);
  EXPECT_EQ(session->calls, (Strings{R"(data calendar={"e":[]})", R"(data weather={"t":1})"}))
      << "face, filter and care went with the start and are not sent again";
  EXPECT_EQ(engine->starts.size(), 0u);
}

TEST_F(SyncTest, ARemovedKeyIsSentAsNullOnce) {
  make();
  auto session = start(tv_a);
  call(controller->set_data("sun", R"({"up":true})"));
  settle();
  call(controller->set_data("sun", std::nullopt));
  settle();
  call(controller->set_data("sun", std::nullopt));
  call(controller->set_data("weather", std::nullopt));
  settle();
  EXPECT_EQ(session->calls, (Strings{R"(data sun={"up":true})", "data sun=null"}));
  // The text already held returns without a pass.
  call(controller->set_data("sun", R"({"up":true})"));
  settle();
  session->calls.clear();
  call(controller->set_data("sun", R"({"up":true})"));
  settle();
  EXPECT_TRUE(session->calls.empty());
}

TEST_F(SyncTest, ARefusedFaceIsNotSentAgainUntilTheWishChanges) {
  make();
  auto session = start(tv_a);
  session->refuse["face"] = "face \"nope\": no such face";
  controller->set_showing(Showing{"nope", std::nullopt, {}});
  call(controller->sync());
  settle();
  EXPECT_EQ(controller->show_error(), "face \"nope\": no such face");
  call(controller->sync());
  settle();
  EXPECT_EQ(session->calls, Strings{"face nope"});
  EXPECT_EQ(controller->show_error(), "face \"nope\": no such face");
  session->refuse.clear();
  controller->set_showing(Showing{"home", "morning", {}});
  call(controller->sync());
  settle();
  EXPECT_EQ(session->calls, (Strings{"face nope", "face home/morning"}));
  EXPECT_FALSE(controller->show_error());
}

TEST_F(SyncTest, ItemsGoInTheirFixedOrderAndEachFailureStaysWithItsItem) {
  make();
  auto session = start(tv_a);
  session->hold = true;
  controller->set_care({{"night_brightness", "40"}});
  controller->set_showing(Showing{"home", std::nullopt, {}});
  call(controller->set_data("weather", "{"));
  settle();
  call(controller->set_data("calendar", "{}"));
  call(controller->set_sessions(SessionFilter{9000, std::nullopt}));
  // Each call waits for the one before; the refusals go to their own items.
  for (std::optional<std::string> outcome :
       {std::optional<std::string>(), std::optional<std::string>("hours outside 0 to 8760"),
        std::optional<std::string>(), std::optional<std::string>(),
        std::optional<std::string>("data \"weather\": not JSON")}) {
    ASSERT_EQ(session->held.size(), 1u);
    session->release(outcome);
    settle();
  }
  EXPECT_EQ(session->calls, (Strings{"face home", "sessions", "care", "data calendar={}", "data weather={"}));
  EXPECT_EQ(controller->sessions_error(), "hours outside 0 to 8760");
  EXPECT_FALSE(controller->care_error());
  EXPECT_FALSE(controller->show_error());
  EXPECT_EQ(controller->data_errors(),
            (std::map<std::string, std::string>{{"weather", "data \"weather\": not JSON"}}));
  // A new session starts without the old one's failures.
  start(tv_b);
  EXPECT_FALSE(controller->sessions_error());
  EXPECT_TRUE(controller->data_errors().empty());
}

TEST_F(SyncTest, RequestsDuringAPassMakeExactlyOneMorePass) {
  make();
  auto session = start(tv_a);
  session->hold = true;
  controller->set_showing(Showing{"home", std::nullopt, {}});
  auto first = call(controller->sync());
  settle();
  ASSERT_EQ(session->held.size(), 1u);
  controller->set_care({{"shift", "on"}});
  auto second = call(controller->sync());
  auto third = call(controller->sync());
  EXPECT_TRUE(*second);
  EXPECT_TRUE(*third) << "a request during a pass only asks for another and returns";
  session->release();
  settle();
  ASSERT_EQ(session->held.size(), 1u);
  session->release();
  settle();
  EXPECT_TRUE(*first);
  EXPECT_EQ(session->calls, (Strings{"face home", "care"}));
}

TEST_F(SyncTest, AnOutcomeArrivingAfterTheCastStoppedIsDropped) {
  make();
  auto session = start(tv_a);
  session->hold = true;
  controller->set_showing(Showing{"home", std::nullopt, {}});
  auto synced = call(controller->sync());
  settle();
  call(controller->stop());
  settle();
  session->release("face \"home\": too late");
  settle();
  EXPECT_TRUE(*synced);
  EXPECT_FALSE(controller->show_error());
  EXPECT_EQ(session->calls, (Strings{"face home", "stop"}));
}

TEST_F(SyncTest, APassStartsOverAgainstTheNewSessionWhenTheCastIsReplaced) {
  make();
  auto first = start(tv_a);
  first->hold = true;
  controller->set_showing(Showing{"home", std::nullopt, {}});
  call(controller->sync());
  settle();
  ASSERT_EQ(first->held.size(), 1u);
  // Casting again lets the first session go while its set_face is outstanding.
  auto returned = call(controller->cast_to(tv_b));
  settle();
  auto second = engine->answer_start();
  settle();
  EXPECT_TRUE(*returned) << "its own sync only asks the running pass for another";
  first->release("face \"home\": gone");
  settle();
  EXPECT_FALSE(controller->show_error()) << "the let-go session's outcome is dropped";
  EXPECT_TRUE(second->calls.empty()) << "the new session was started with the face; nothing differs";
  EXPECT_EQ(first->calls, (Strings{"face home", "stop"}));
}

}  // namespace
}  // namespace kirova::models
