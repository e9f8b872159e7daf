// Finding televisions: the list before and after searches, renames, forgetting, the order, the
// network-access rule and the cadence of the discovery loop, all on the virtual clock.
#include "controller_fixture.h"

namespace kirova::models {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class DiscoveryTest : public ControllerTest {
 protected:
  // Answers the search that runs, or restarts the loop so that one runs now, with `found`.
  void search_finding(std::vector<TV> found) {
    if (engine->searches.empty()) {
      controller->restart_discovery();
      settle();
    }
    ASSERT_FALSE(engine->searches.empty());
    engine->answer_search(std::move(found));
    settle();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& tv : controller->tvs()) out.push_back(tv.name + " " + tv.description_url);
    return out;
  }
};

TEST_F(DiscoveryTest, TheStoredTelevisionIsListedForeverButAnswersOnlyWhenFound) {
  store->set_last_tv(tv_a);
  make();
  EXPECT_EQ(controller->tvs(), std::vector<TV>{tv_a});
  EXPECT_FALSE(controller->did_answer(tv_a));
  search_finding({tv_b});
  EXPECT_EQ(controller->tvs(), (std::vector<TV>{tv_b, tv_a}));
  clock->advance(seconds(301));
  search_finding({tv_b});
  EXPECT_EQ(controller->tvs(), (std::vector<TV>{tv_b, tv_a}));
  EXPECT_FALSE(controller->did_answer(tv_a));
  search_finding({tv_a});
  EXPECT_TRUE(controller->did_answer(tv_a));
}

TEST_F(DiscoveryTest, ASetAnsweringUnderANewUrlReplacesTheOldEntryAndTheStoredOne) {
  store->set_last_tv(tv_a);
  make();
  TV moved{tv_a.name, tv_a.host, "http://10.0.0.2/new.xml", ""};
  search_finding({moved});
  EXPECT_EQ(controller->tvs(), std::vector<TV>{moved});
  EXPECT_EQ(store->last_tv(), moved);

  // The same for a television that is only remembered from an earlier search.
  TV other{"Den", "10.0.0.9", "http://10.0.0.9/1.xml", ""};
  TV other_moved{"Den", "10.0.0.9", "http://10.0.0.9/2.xml", ""};
  search_finding({moved, other});
  search_finding({moved, other_moved});
  EXPECT_EQ(controller->tvs(), (std::vector<TV>{other_moved, moved}));
}

TEST_F(DiscoveryTest, ATelevisionIsForgottenWhenUnheardForForgetAfter) {
  const std::pair<Duration, bool> cases[] = {{seconds(300), false}, {seconds(300) - milliseconds(1), true}};
  for (auto [silence, stays] : cases) {
    engine = std::make_shared<FakeEngine>();
    make();
    search_finding({tv_a, tv_b});
    clock->advance(silence);
    search_finding({tv_b});
    EXPECT_EQ(controller->did_answer(tv_a), stays);
    EXPECT_EQ(controller->tvs().size(), stays ? 2u : 1u);
    controller.reset();
    settle();
    engine->answer_outstanding();
  }
}

TEST_F(DiscoveryTest, TheActiveTelevisionStaysListedHoweverLongItIsSilent) {
  make();
  search_finding({tv_a});
  auto session = start(tv_a);
  session->snapshot.phase = CastSnapshot::Phase::casting();
  clock->advance(seconds(1000));
  search_finding({});
  EXPECT_EQ(controller->tvs(), std::vector<TV>{tv_a});
  EXPECT_FALSE(controller->did_answer(tv_a));
}

// A set being cast to that answers at another port or address (its UDN the same) stays one row, the
// cast's, and answering; once the cast ends, the row is the one found. Two sets with one name and no
// UDN at different addresses stay two.
TEST_F(DiscoveryTest, TheActiveSetAtANewAddressStaysOneRow) {
  make();
  TV living{"Living Room", "10.0.0.5", "http://10.0.0.5:49152/d.xml", "uuid:living"};
  TV moved{"Living Room", "10.0.0.7", "http://10.0.0.7:49200/d.xml", "uuid:living"};
  search_finding({living});
  auto session = start(living);
  session->snapshot.phase = CastSnapshot::Phase::casting();
  search_finding({moved});
  EXPECT_EQ(controller->tvs(), std::vector<TV>{living});
  EXPECT_TRUE(controller->did_answer(living));
  EXPECT_EQ(store->last_tv(), moved);

  TV twin_a{"TV", "10.0.0.8", "http://10.0.0.8/d.xml", ""};
  TV twin_b{"TV", "10.0.0.9", "http://10.0.0.9/d.xml", ""};
  search_finding({moved, twin_a, twin_b});
  EXPECT_EQ(controller->tvs().size(), 3u);
}

// A cast that ran when the app ended (a quit keeps it) starts again by itself at the next launch, once
// its set answers; after a person's Stop, or the set stopped from its remote, the next launch casts
// nothing.
TEST_F(DiscoveryTest, ACastRunningAtQuitResumesAtTheNextLaunch) {
  using Phase = CastSnapshot::Phase;
  auto relaunch = [&] {
    controller.reset();
    settle();
    engine->answer_outstanding();
    make();
  };
  make();
  search_finding({tv_a});
  auto session = start(tv_a);
  session->snapshot.phase = Phase::casting();
  clock->advance(seconds(1));
  EXPECT_TRUE(store->resume_cast());
  call(controller->stop());  // as a quit does
  settle();
  EXPECT_TRUE(store->resume_cast());

  relaunch();
  EXPECT_EQ(controller->resuming_on(), tv_a);
  search_finding({tv_b});
  EXPECT_TRUE(engine->starts.empty());
  clock->advance(seconds(3));
  search_finding({tv_b, tv_a});
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts.front().tv, tv_a);
  EXPECT_EQ(controller->resuming_on(), std::nullopt);
  auto resumed = engine->answer_start();
  settle();
  resumed->snapshot.phase = Phase::casting();
  clock->advance(seconds(1));
  call(controller->toggle(tv_a));  // a person's Stop
  settle();
  EXPECT_FALSE(store->resume_cast());
  relaunch();
  EXPECT_EQ(controller->resuming_on(), std::nullopt);
  search_finding({tv_a});
  EXPECT_TRUE(engine->starts.empty());

  auto again = start(tv_a);
  again->snapshot.phase = Phase::casting();
  clock->advance(seconds(1));
  EXPECT_TRUE(store->resume_cast());
  again->snapshot.phase = Phase::recovering(Recovery::stopped_on_tv());
  clock->advance(seconds(1));
  EXPECT_FALSE(store->resume_cast());
}

TEST_F(DiscoveryTest, NamesSortAsAFileBrowserDoesThenByUrl) {
  make();
  TV ten{"TV 10", "h1", "http://h1/x.xml", ""};
  TV two{"TV 2", "h2", "http://h2/x.xml", ""};
  TV two_lower{"tv 2", "h3", "http://h0/x.xml", ""};
  search_finding({ten, two, two_lower});
  EXPECT_EQ(names(), (std::vector<std::string>{"tv 2 http://h0/x.xml", "TV 2 http://h2/x.xml",
                                               "TV 10 http://h1/x.xml"}));
}

TEST_F(DiscoveryTest, OnlyTheLocalNetworkRefusalBlocksAccess) {
  make();
  controller->restart_discovery();
  settle();
  engine->answer_search(std::unexpected(EngineError{"search timed out"}));
  settle();
  EXPECT_EQ(controller->network_access(), NetworkAccess::unknown);
  search_finding({tv_a});
  EXPECT_EQ(controller->network_access(), NetworkAccess::allowed);
  controller->restart_discovery();
  settle();
  engine->answer_search(std::unexpected(EngineError{"Operation not permitted (os error 1)"}));
  settle();
  EXPECT_EQ(controller->network_access(), NetworkAccess::blocked);
  EXPECT_EQ(controller->tvs(), std::vector<TV>{tv_a}) << "a failed search leaves the list alone";
  EXPECT_FALSE(controller->is_searching());
}

TEST(SearchBlocked, FirewallRefusalsAndMissingRoutesOnly) {
  const std::pair<const char*, bool> rows[] = {
      {"Operation not permitted (os error 1)", true},
      {"Network is unreachable (os error 101)", true},
      {"No route to host (os error 113)", true},
      {"search timed out", false},
      {"Connection refused (os error 111)", false},
      {"Resource temporarily unavailable (os error 11)", false},
      {"Address already in use (os error 98)", false},
      {"Package not installed (os error 65)", false},
      {"Protocol not available (os error 92)", false},
  };
  for (const auto& [text, blocked] : rows) EXPECT_EQ(search_was_blocked(EngineError{text}), blocked) << text;
}

TEST_F(DiscoveryTest, OpeningTheMenuSearchesNowThenEveryThreeSeconds) {
  make();
  int opened = 0;
  QObject::connect(controller.get(), &CastController::menu_is_open_changed, [&] { ++opened; });
  controller->set_menu_is_open(true);
  settle();
  EXPECT_EQ(engine->search_calls, 1);
  EXPECT_TRUE(controller->is_searching());
  clock->advance(seconds(10));
  EXPECT_EQ(engine->search_calls, 1) << "the wait counts from the end of a search";
  engine->answer_search(std::vector<TV>{});
  settle();
  clock->advance(milliseconds(2999));
  EXPECT_EQ(engine->search_calls, 1);
  clock->advance(milliseconds(1));
  EXPECT_EQ(engine->search_calls, 2);
  controller->set_menu_is_open(true);
  settle();
  EXPECT_EQ(engine->search_calls, 2) << "setting the same value changes nothing";
  EXPECT_EQ(opened, 1);

  // Closing the menu while a search runs: the new loop's first search returns at once, and the next one
  // comes after the background wait.
  controller->set_menu_is_open(false);
  settle();
  EXPECT_EQ(engine->search_calls, 2);
  engine->answer_search(std::vector<TV>{tv_a});
  settle();
  EXPECT_EQ(controller->tvs(), std::vector<TV>{tv_a}) << "the cancelled loop's search still merges";
  clock->advance(seconds(59));
  EXPECT_EQ(engine->search_calls, 2);
  clock->advance(seconds(1));
  EXPECT_EQ(engine->search_calls, 3);
  EXPECT_EQ(clock->sleepers(), 0u) << "only the one new loop runs, and it is searching";
}

TEST_F(DiscoveryTest, ASetThatAnnouncesItselfIsSearchedForAtOnceAndOnlyWhenNew) {
  make();
  search_finding({tv_a});
  ASSERT_EQ(engine->listens.size(), 1u) << "the first discovery start listens too";
  const int searched = engine->search_calls;

  engine->announce(std::vector<std::string>{tv_a.description_url});
  settle();
  EXPECT_EQ(engine->search_calls, searched) << "a listed set announcing itself again";
  ASSERT_EQ(engine->listens.size(), 1u);

  engine->announce(std::vector<std::string>{tv_a.description_url, tv_b.description_url});
  settle();
  EXPECT_EQ(engine->search_calls, searched + 1) << "without waiting out the background minute";
  engine->answer_search(std::vector<TV>{tv_a, tv_b});
  settle();
  EXPECT_EQ(controller->tvs(), (std::vector<TV>{tv_b, tv_a}));
  ASSERT_EQ(engine->listens.size(), 1u) << "listening goes on after the search";

  // Heard while the discovery loop's own search runs: that search goes round once more, however many
  // sets announced themselves meanwhile.
  clock->advance(seconds(60));
  EXPECT_EQ(engine->search_calls, searched + 2);
  engine->announce(std::vector<std::string>{"http://10.0.0.7/c.xml"});
  settle();
  engine->announce(std::vector<std::string>{"http://10.0.0.8/d.xml"});
  settle();
  EXPECT_EQ(engine->search_calls, searched + 2);
  engine->answer_search(std::vector<TV>{tv_a, tv_b});
  settle();
  EXPECT_EQ(engine->search_calls, searched + 3);
  EXPECT_TRUE(controller->is_searching());
  engine->answer_search(std::vector<TV>{tv_a, tv_b});
  settle();
  EXPECT_EQ(engine->search_calls, searched + 3);
  EXPECT_FALSE(controller->is_searching());

  // Restarting discovery (the menu opening) doesn't start a second listener.
  controller->set_menu_is_open(true);
  settle();
  EXPECT_EQ(engine->listens.size(), 1u);
}

TEST_F(DiscoveryTest, ListeningThatFailsIsTriedAgainAfterTheBackgroundWait) {
  make();
  search_finding({});
  engine->announce(std::unexpected(EngineError{"Address already in use (os error 98)"}));
  settle();
  EXPECT_TRUE(engine->listens.empty());
  clock->advance(seconds(59));
  EXPECT_TRUE(engine->listens.empty());
  clock->advance(seconds(1));
  EXPECT_EQ(engine->listens.size(), 1u);
}

}  // namespace
}  // namespace kirova::models
