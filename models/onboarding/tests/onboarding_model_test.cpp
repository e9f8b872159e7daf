// Onboarding on a real cast controller over the fake engine and the virtual clock: who is onboarded,
// which television is chosen, the search's two waits, the moves between steps and the end.
#include <gtest/gtest.h>

#include "models/onboarding/onboarding_model.h"
#include "models/tests/controller_fixture.h"

namespace kirova::models {
namespace {

using namespace std::chrono_literals;
using Step = OnboardingModel::Step;
using Search = OnboardingModel::Search;

struct OffLoginItem final : LoginItem {
  LoginItemStatus status() const override { return LoginItemStatus::disabled; }
  base::Result<void> set(bool) override { return {}; }
};

class OnboardingTest : public ControllerTest {
 protected:
  void SetUp() override {
    engine->faces = {Face{"agents", "Agents", "", {}, {}, {}, false},
                     Face{"clock", "Clock", "", {}, {}, {}, false}};
    make();
  }
  void TearDown() override {
    onboarding.reset();
    settings.reset();
    ControllerTest::TearDown();
  }
  void build() {
    settings =
        std::make_unique<SettingsModel>(engine, store, *controller, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, std::make_shared<OffLoginItem>(), PreviewTiming{}, clock);
    onboarding = std::make_unique<OnboardingModel>(*controller, *settings, store, OnboardingTiming{}, clock);
    onboarding->set_close([this] { ++closes; });
  }
  // Answers the search that runs with `found`.
  void find(EngineResult<std::vector<TV>> found) {
    settle();
    ASSERT_FALSE(engine->searches.empty());
    engine->answer_search(std::move(found));
    settle();
  }
  void to_find_tv() {
    onboarding->next();
    settle();
    ASSERT_EQ(onboarding->step(), Step::find_tv);
  }

  std::unique_ptr<SettingsModel> settings;
  std::unique_ptr<OnboardingModel> onboarding;
  int closes = 0;
  const TV tv_c{"Kitchen", "10.0.0.4", "http://10.0.0.4/c.xml", ""};
};

TEST_F(OnboardingTest, ShownOnlyToWhoeverNeverFinishedAndNeverCast) {
  struct Case {
    bool onboarded;
    std::optional<TV> last;
    bool shown;
  };
  const Case cases[] = {
      {false, std::nullopt, true}, {true, std::nullopt, false}, {false, tv_a, false}, {true, tv_a, false}};
  for (const auto& c : cases) {
    store->set_onboarded(c.onboarded);
    store->set_last_tv(c.last);
    build();
    EXPECT_EQ(onboarding->should_show(), c.shown);
  }
}

TEST_F(OnboardingTest, NextPicksTheClickedTelevisionElseTheFirstListed) {
  build();
  EXPECT_EQ(onboarding->step(), Step::welcome);
  to_find_tv();
  EXPECT_TRUE(controller->finding_tvs());
  onboarding->next();
  EXPECT_EQ(onboarding->step(), Step::find_tv) << "no television listed: Continue does nothing";

  find(std::vector<TV>{tv_a, tv_b, tv_c});
  const auto listed = controller->tvs();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(onboarding->chosen_tv(), listed[0]);
  onboarding->click(listed[1]);
  EXPECT_EQ(onboarding->chosen_tv(), listed[1]);
  onboarding->click(TV{"Gone", "10.0.0.99", "http://10.0.0.99/x.xml", ""});
  EXPECT_EQ(onboarding->chosen_tv(), listed[0]) << "a television no longer listed falls back to the first";
  onboarding->click(listed[1]);
  onboarding->next();
  EXPECT_EQ(onboarding->step(), Step::choose_face);
  EXPECT_EQ(onboarding->picked_tv(), listed[1]);
  EXPECT_FALSE(controller->finding_tvs());
  onboarding->next();
  EXPECT_EQ(onboarding->step(), Step::choose_face);
}

TEST_F(OnboardingTest, ARefusedNetworkShowsAsBlockedAfterTenSeconds) {
  build();
  to_find_tv();
  find(std::unexpected(EngineError{"Operation not permitted (os error 1)"}));
  ASSERT_EQ(controller->network_access(), NetworkAccess::blocked);
  clock->advance(9900ms);
  EXPECT_EQ(onboarding->search(), Search::looking);
  clock->advance(100ms);
  EXPECT_TRUE(onboarding->waited_for_access());
  EXPECT_EQ(onboarding->search(), Search::blocked);
}

TEST_F(OnboardingTest, AnEmptyListShowsAsNothingFoundAfterTwentySecondsUntilATelevisionAppears) {
  build();
  to_find_tv();
  find(std::vector<TV>{});
  clock->advance(19900ms);
  EXPECT_EQ(onboarding->search(), Search::looking);
  clock->advance(100ms);
  EXPECT_EQ(onboarding->search(), Search::nothing_found);
  while (!engine->searches.empty()) engine->answer_search(std::vector<TV>{});
  controller->restart_discovery();
  find(std::vector<TV>{tv_a});
  EXPECT_EQ(onboarding->search(), Search::looking);
}

TEST_F(OnboardingTest, LeavingTheSearchEarlyCancelsBothWaits) {
  build();
  to_find_tv();
  find(std::vector<TV>{tv_a});
  clock->advance(5s);
  onboarding->next();
  settle();
  clock->advance(30s);
  EXPECT_FALSE(onboarding->waited_for_access());
  EXPECT_FALSE(onboarding->waited_for_tvs());
}

TEST_F(OnboardingTest, SkipThenFinishEndsWithoutACast) {
  build();
  onboarding->skip();
  EXPECT_EQ(onboarding->step(), Step::welcome) << "skip belongs to the find-TV step";
  to_find_tv();
  onboarding->skip();
  EXPECT_EQ(onboarding->step(), Step::choose_face);
  EXPECT_EQ(onboarding->picked_tv(), std::nullopt);
  auto finished = call(onboarding->finish());
  settle();
  EXPECT_TRUE(*finished);
  EXPECT_TRUE(onboarding->is_over());
  EXPECT_TRUE(store->onboarded());
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(engine->starts.empty());
}

TEST_F(OnboardingTest, FinishCastsToThePickedTelevisionOnce) {
  build();
  to_find_tv();
  find(std::vector<TV>{tv_a});
  onboarding->next();
  auto first = call(onboarding->finish());
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts.front().tv, tv_a);
  EXPECT_EQ(closes, 1) << "the window is told to close before the cast starts";
  call(onboarding->finish());
  settle();
  EXPECT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(closes, 1);
  engine->answer_start();
  settle();
  EXPECT_TRUE(*first);
}

TEST_F(OnboardingTest, ClosingOnTheWelcomeStepEndsOnboardingAndStartsTheSearch) {
  build();
  const int searches = engine->search_calls;
  onboarding->end();
  settle();
  EXPECT_TRUE(store->onboarded());
  EXPECT_TRUE(onboarding->is_over());
  EXPECT_EQ(engine->search_calls, searches + 1);
  EXPECT_FALSE(controller->finding_tvs());
  onboarding->end();
  settle();
  EXPECT_EQ(engine->search_calls, searches + 1) << "only the first end counts";
  call(onboarding->finish());
  settle();
  EXPECT_EQ(closes, 0);
}

TEST_F(OnboardingTest, TheLastStepListsTheFacesFirstThenDrawsTheirThumbnails) {
  build();
  to_find_tv();
  onboarding->skip();
  settle();
  EXPECT_EQ(engine->list_calls, 1);
  EXPECT_EQ(settings->thumbnails().size(), 2u);
}

TEST_F(OnboardingTest, TheLastStepKeepsTheThumbnailsFreshUntilTheWindowCloses) {
  build();
  to_find_tv();
  onboarding->skip();
  settle();
  auto drawings = engine->previews.size();
  clock->advance(30s);
  EXPECT_EQ(engine->previews.size(), drawings + 2) << "both faces drawn again while the step shows";
  onboarding->end();
  settle();
  drawings = engine->previews.size();
  clock->advance(120s);
  EXPECT_EQ(engine->previews.size(), drawings) << "closed: nothing more is drawn";
}

}  // namespace
}  // namespace kirova::models
